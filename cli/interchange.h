// The administrator list as JSON or CSV, for export and import. Text is UTF-8; permissions are
// named from the catalogue. Only the shape of the input is checked here; whether each value can
// be stored is the importer's business.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin_record.h"

namespace cli {

enum class Format { Json, Csv };

struct ImportRow {
    std::string where; // "item 3" (JSON) or "line 4" (CSV), for messages
    std::string name;
    std::string id;
    std::optional<std::string> password; // absent: keep the password the admin already has
    std::array<bool, admin::PermissionCount> permissions{};
};

struct ParsedImport {
    std::vector<ImportRow> rows;
    std::vector<std::string> problems; // each "where: what"; the rows are unusable when any
};

std::string ExportAdmins(const admin::AdminTable& table, Format format, bool includePasswords);

ParsedImport ParseImport(std::string_view text, Format format);

// Permission names separated by blanks or given one by one: each must be a catalogue name or
// "all". Returns the problem, or an empty string.
std::string AddPermissions(std::string_view name, std::array<bool, admin::PermissionCount>& granted);

// A JSON array with one item per line: readable, and a change shows up as a changed line.
std::string JsonLines(const std::vector<nlohmann::ordered_json>& items);

// "getposition, kick, ..." for messages and help.
std::string PermissionCatalogue(std::string_view separator = ", ");

} // namespace cli
