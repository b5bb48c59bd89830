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
    int order = 0;     // its place among the admins of the input, from 0
    std::string where; // "item 3" (JSON) or "line 4" (CSV), for messages
    std::string name;
    std::string id;
    std::optional<std::string> password; // absent: keep the password the admin already has
    std::array<bool, admin::PermissionCount> permissions{};
};

struct ImportProblem {
    int order = -1;   // the admin it is about (ImportRow::order), -1 for the input as a whole
    std::string text; // "where: what"
};

struct ParsedImport {
    std::vector<ImportRow> rows;         // the well-formed ones
    std::vector<ImportProblem> problems; // the rows are unusable when there is any
};

std::string ExportAdmins(const admin::AdminTable& table, Format format, bool includePasswords);

ParsedImport ParseImport(std::string_view text, Format format);

// Grants one permission name, which must be a catalogue name or "all". Returns the problem, or an
// empty string.
std::string AddPermissions(std::string_view name, std::array<bool, admin::PermissionCount>& granted);

// A JSON array with one item per line: readable, and a change shows up as a changed line.
std::string JsonLines(const std::vector<nlohmann::ordered_json>& items);

// "getposition, kick, ..." for messages and help.
std::string PermissionCatalogue(std::string_view separator = ", ");

} // namespace cli
