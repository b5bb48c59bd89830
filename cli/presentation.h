// How admindb shows things: an admin as terminal text, as JSON and as CSV, and any text at all made
// safe for a terminal. Names and ids are chosen by other people, so nothing reaches standard output
// or standard error without passing through here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin_record.h"
#include "change_summary.h"
#include "text_codec.h"

namespace cli {

// ---------------------------------------------------------------------------------------------
// Terminal text

// UTF-8 text with every control, format and direction character shown as an escape, and every byte
// that is not UTF-8 as \xFF (see admin::AppendVisible). Everything else is left as it is,
// backslashes included.
using admin::Visible;

// Stored (Windows-1252) bytes as visible text.
std::string VisibleStored(std::string_view stored);

// The number of character cells Visible text takes: one per character, which holds for every
// character Windows-1252 can store.
std::size_t Width(std::string_view visible);

// Text in double quotes for messages: visible, with " and \ escaped. A value longer than a short
// prefix shows only the prefix, followed by ..., so that a hostile argument cannot fill the screen.
std::string Quoted(std::string_view utf8);
std::string QuotedStored(std::string_view stored);
// Free text (a reason) is quoted in full up to the bound of a message.
std::string QuotedText(std::string_view utf8);
// A path is quoted in full up to a larger bound: its end is usually the part that matters.
std::string QuotedPath(std::string_view path);

// A one-line message from elsewhere (a library) made visible and cut to a sane length.
std::string MessageLine(std::string_view text);

// ---------------------------------------------------------------------------------------------
// JSON

// The document as JSON text. Exact, but with every character of admin::ShownEscaped escaped
// (controls, DEL and C1 included: \u009d, \u202e), so that it is as safe on a terminal as in a
// file. Bytes that are not UTF-8 (only a path can hold them) become U+FFFD.
std::string JsonText(const nlohmann::ordered_json& document, int indent = -1);

// A JSON array with one item per line: readable, and a change shows up as a changed line.
std::string JsonLines(const std::vector<nlohmann::ordered_json>& items);

// ---------------------------------------------------------------------------------------------
// An admin

// "#3" for index 2, as list numbers admins.
std::string Number(int index);
// "#2, #4"
std::string NumberList(const std::vector<int>& indices);

// "kick ban": names as a list reads them.
std::string SpaceSeparated(const std::vector<std::string_view>& names);

// The names of the permissions granted, in catalogue order.
std::vector<std::string_view> GrantedPermissions(const admin::AdminTable& table, int index);
// The same as people read it, and an admin's label in messages: the library's, as the summaries
// word them (change_summary.h).
using admin::AdminLabel;
using admin::PermissionsText;

// What an admin's JSON object carries besides name, id and permissions.
struct JsonFields {
    bool index = false;       // "index": its number, from 1
    bool hasPassword = false; // "has_password"
    bool password = false;    // "password"
    bool shown = false;       // "shown_name" and "shown_id": as a terminal shows them, escaped
};
nlohmann::ordered_json AdminJson(const admin::AdminTable& table, int index, JsonFields fields);
// The same object as JsonText(AdminJson(...)) writes it, without building it: a list of 1000 costs
// a twentieth.
std::string AdminJsonLine(const admin::AdminTable& table, int index, JsonFields fields);
// Every admin, one per line: readable, and a change shows up as a changed line.
std::string AdminsJson(const admin::AdminTable& table, JsonFields fields);

// A header line, then one line per admin. Exact, unless it is for a person at a terminal: then
// control characters are shown as escapes like everywhere else.
enum class CsvFor { File, Terminal };
std::string AdminsCsv(const admin::AdminTable& table, bool includePasswords, CsvFor reader = CsvFor::File);

// The list as a table with aligned columns: number, name, id, permissions.
std::string AdminsTable(const admin::AdminTable& table);

// One admin in full, one field per line.
std::string AdminDetails(const admin::AdminTable& table, int index, bool showPassword);

// "getposition, kick, ..." for messages and help.
std::string PermissionCatalogue(std::string_view separator = ", ");

} // namespace cli
