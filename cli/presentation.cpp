/*
 * Turns admin records and loose text into the strings admindb prints. Stored bytes are decoded to
 * UTF-8 first; terminal text then has its unprintable characters escaped and, in messages, its
 * length bounded, while JSON and CSV for a file keep the exact value. Nothing is kept between
 * calls, so a result depends on the arguments and the permission names alone. An admin's JSON is
 * built in two ways, through the library and by hand, and both must give the same text. Indices
 * count from 0 inside and from 1 in what is shown.
 */
#include "presentation.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "csv.h"
#include "text_codec.h"

namespace cli {

using admin::AdminTable;
using admin::PermissionCount;
using admin::PermissionNames;
using admin::TextField;

namespace {

// Enough of a value to recognise it; names and ids are shorter, so they are always quoted whole.
constexpr std::size_t kQuotedChars = 40;
constexpr std::size_t kQuotedPathChars = 256;
// Bounds both QuotedText and MessageLine, so a change here moves the two together.
constexpr std::size_t kMessageChars = 1000;

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

std::string QuotedUpTo(std::string_view utf8, std::size_t maxChars)
{
    std::string out = "\"";
    const bool whole = admin::AppendVisible(out, utf8, true, maxChars);
    out += '"';
    // The dots go after the closing quote, so a cut value cannot be mistaken for one that itself
    // ends in dots.
    if (!whole)
        out += "...";
    return out;
}

// The width must be at least Width(visible): the subtraction is unsigned and would wrap to a huge
// count. "NAME" in a column of 7 gets 7 - 4 + 2 = 5 spaces, the last 2 being the gap between
// columns.
void AppendPadded(std::string& out, std::string_view visible, std::size_t width)
{
    out += visible;
    out.append(width - Width(visible) + 2, ' ');
}

} // namespace

std::string SpaceSeparated(const std::vector<std::string_view>& names)
{
    std::string out;
    for (const std::string_view name : names) {
        out += out.empty() ? "" : " ";
        out += name;
    }
    return out;
}

// Decoding has to come first: Visible expects UTF-8 and would show a stored 0xE9 (é) as an invalid
// byte instead of the letter.
std::string VisibleStored(std::string_view stored)
{
    return Visible(admin::DecodeToUtf8(stored));
}

std::size_t Width(std::string_view visible)
{
    // Counts the bytes that start a character by skipping UTF-8 continuation bytes (10xxxxxx): é
    // is C3 A9, two bytes but one cell. Padding by size() would misalign such rows.
    return static_cast<std::size_t>(
        std::count_if(visible.begin(), visible.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Quoted(std::string_view utf8)
{
    return QuotedUpTo(utf8, kQuotedChars);
}

std::string QuotedStored(std::string_view stored)
{
    return Quoted(admin::DecodeToUtf8(stored));
}

std::string QuotedText(std::string_view utf8)
{
    return QuotedUpTo(utf8, kMessageChars);
}

std::string QuotedPath(std::string_view path)
{
    return QuotedUpTo(path, kQuotedPathChars);
}

std::string MessageLine(std::string_view text)
{
    std::string out;
    // Quotes and backslashes stay as they are (false), since no quotes are put around the text.
    if (!admin::AppendVisible(out, text, false, kMessageChars))
        out += "...";
    return out;
}

std::string JsonText(const nlohmann::ordered_json& document, int indent)
{
    // Characters beyond ASCII are left as UTF-8 (false) for JsonShownEscaped to pick from. The
    // replace handler matters because the default one throws on invalid UTF-8.
    return admin::JsonShownEscaped(
        document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string JsonLines(const std::vector<nlohmann::ordered_json>& items)
{
    if (items.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "  " + JsonText(items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

std::string Number(int index)
{
    return "#" + std::to_string(index + 1);
}

std::string NumberList(const std::vector<int>& indices)
{
    std::string out;
    for (const int i : indices)
        out += (out.empty() ? "" : ", ") + Number(i);
    return out;
}

// The number p is both the permission's index in the table and its place in PermissionNames, so
// the two must stay in step. The names returned are views, not copies.
std::vector<std::string_view> GrantedPermissions(const AdminTable& table, int index)
{
    std::vector<std::string_view> names;
    for (int p = 0; p < PermissionCount; ++p) {
        if (table.GetPermission(index, p))
            names.push_back(PermissionNames[p]);
    }
    return names;
}

// Keys come out in the order they are set here, as ordered_json keeps it. A key added, moved or
// renamed must change in AdminJsonLine too.
nlohmann::ordered_json AdminJson(const AdminTable& table, int index, JsonFields fields)
{
    const std::string_view password = table.GetText(index, TextField::Password);
    nlohmann::ordered_json admin;
    if (fields.index)
        admin["index"] = index + 1;
    admin["name"] = admin::DecodeToUtf8(table.GetText(index, TextField::Name));
    admin["id"] = admin::DecodeToUtf8(table.GetText(index, TextField::Id));
    if (fields.hasPassword)
        admin["has_password"] = !password.empty();
    if (fields.password)
        admin["password"] = admin::DecodeToUtf8(password);
    if (fields.shown) {
        admin["shown_name"] = VisibleStored(table.GetText(index, TextField::Name));
        admin["shown_id"] = VisibleStored(table.GetText(index, TextField::Id));
    }
    admin["permissions"] = GrantedPermissions(table, index);
    return admin;
}

namespace {

// Stored text as a JSON string, escaped as JsonText escapes it: the library's escapes for C0, " and
// \, then every other character of admin::ShownEscaped.
void AppendJsonString(std::string& out, std::string_view stored)
{
    out += '"';
    for (const char c : stored) {
        const auto byte = static_cast<unsigned char>(c);
        const char32_t ch = admin::DecodeByte(byte);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Four digits are enough, as every Windows-1252 character lies below U+10000. Of the
            // rest, ASCII is copied as it is and a higher byte becomes UTF-8: 0xE9 is written as
            // C3 A9.
            if (admin::ShownEscaped(ch))
                AppendEscape(out, "\\u%04x", static_cast<unsigned>(ch));
            else if (byte < 0x80)
                out += c;
            else
                out += admin::CodePointToUtf8(ch);
        }
    }
    out += '"';
}

} // namespace

std::string AdminJsonLine(const AdminTable& table, int index, JsonFields fields)
{
    const std::string_view password = table.GetText(index, TextField::Password);
    std::string out;
    out.reserve(160); // most lines fit: one allocation
    out += '{';
    if (fields.index)
        out += "\"index\":" + std::to_string(index + 1) + ",";
    out += "\"name\":";
    AppendJsonString(out, table.GetText(index, TextField::Name));
    out += ",\"id\":";
    AppendJsonString(out, table.GetText(index, TextField::Id));
    if (fields.hasPassword)
        out += password.empty() ? ",\"has_password\":false" : ",\"has_password\":true";
    if (fields.password) {
        out += ",\"password\":";
        AppendJsonString(out, password);
    }
    if (fields.shown) {
        // The visible form is already UTF-8 and may hold backslashes from its escapes, so it goes
        // through JsonText, not AppendJsonString, which takes stored bytes.
        out += ",\"shown_name\":" + JsonText(VisibleStored(table.GetText(index, TextField::Name)));
        out += ",\"shown_id\":" + JsonText(VisibleStored(table.GetText(index, TextField::Id)));
    }
    out += ",\"permissions\":[";
    bool first = true;
    for (const std::string_view name : GrantedPermissions(table, index)) {
        out += first ? "\"" : ",\"";
        // Written without escaping, so a permission name must not contain a quote, a backslash or
        // a control character.
        out += name;
        out += '"';
        first = false;
    }
    out += "]}";
    return out;
}

std::string AdminsJson(const AdminTable& table, JsonFields fields)
{
    if (table.adminCount == 0)
        return "[]\n";
    std::string out = "[\n";
    for (int i = 0; i < table.adminCount; ++i) {
        out += "  " + AdminJsonLine(table, i, fields);
        out += i + 1 < table.adminCount ? ",\n" : "\n";
    }
    return out + "]\n";
}

std::string AdminsCsv(const AdminTable& table, bool includePasswords, CsvFor reader)
{
    // Every stored field of a row goes through here, so names, ids and passwords follow the same
    // rule for the reader.
    const auto text = [&](int i, TextField field) {
        const std::string_view stored = table.GetText(i, field);
        return reader == CsvFor::Terminal ? VisibleStored(stored) : admin::DecodeToUtf8(stored);
    };
    // The header and the rows test includePasswords separately; the two must agree or the columns
    // shift. An empty table still gives the header.
    std::string out = includePasswords ? "name,id,password,permissions\n" : "name,id,permissions\n";
    for (int i = 0; i < table.adminCount; ++i) {
        AppendCsvField(out, text(i, TextField::Name));
        out += ',';
        AppendCsvField(out, text(i, TextField::Id));
        out += ',';
        if (includePasswords) {
            AppendCsvField(out, text(i, TextField::Password));
            out += ',';
        }
        // Spaces keep the permissions together in one CSV field.
        AppendCsvField(out, SpaceSeparated(GrantedPermissions(table, i)));
        out += '\n';
    }
    return out;
}

std::string AdminsTable(const AdminTable& table)
{
    if (table.adminCount == 0)
        return "no admins\n";
    struct Row {
        std::string name, id;
    };
    // The visible texts are made once and kept, because the column widths must be known before the
    // first line is written.
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(table.adminCount));
    // The last number is the widest: with 12 admins it is "#12", 3 characters, and "#1" gets one
    // space before it. The return above keeps an empty table from getting here.
    const std::size_t numberWidth = Number(table.adminCount - 1).size();
    // Starting from the lengths of "NAME" and "ID" keeps the headings within their columns, as
    // AppendPadded requires.
    std::size_t nameWidth = 4, idWidth = 2;
    for (int i = 0; i < table.adminCount; ++i) {
        Row& row = rows.emplace_back();
        row.name = VisibleStored(table.GetText(i, TextField::Name));
        row.id = VisibleStored(table.GetText(i, TextField::Id));
        nameWidth = std::max(nameWidth, Width(row.name));
        idWidth = std::max(idWidth, Width(row.id));
    }

    std::string out;
    out.reserve(rows.size() * (numberWidth + nameWidth + idWidth + 64));
    out.append(numberWidth - 1, ' ');
    out += "#  ";
    AppendPadded(out, "NAME", nameWidth);
    AppendPadded(out, "ID", idWidth);
    out += "PERMISSIONS\n";
    for (int i = 0; i < table.adminCount; ++i) {
        const std::string number = Number(i);
        out.append(numberWidth - number.size(), ' ');
        out += number;
        out += "  ";
        AppendPadded(out, rows[static_cast<std::size_t>(i)].name, nameWidth);
        AppendPadded(out, rows[static_cast<std::size_t>(i)].id, idWidth);
        out += PermissionsText(table, i);
        out += '\n';
    }
    return out;
}

std::string AdminDetails(const AdminTable& table, int index, bool showPassword)
{
    const std::string_view id = table.GetText(index, TextField::Id);
    const std::string_view password = table.GetText(index, TextField::Password);
    // An empty password is reported as "(none)" even without showPassword; only one that is set is
    // hidden.
    const std::string shownPassword = password.empty() ? "(none)"
                                      : showPassword   ? VisibleStored(password)
                                                       : "(hidden; --show-password shows it)";
    std::string out;
    out += "admin        " + Number(index) + " of " + std::to_string(table.adminCount) + "\n";
    out += "name         " + VisibleStored(table.GetText(index, TextField::Name)) + "\n";
    out += "id           " + (id.empty() ? std::string("(none)") : VisibleStored(id)) + "\n";
    out += "password     " + shownPassword + "\n";
    out += "permissions  " + PermissionsText(table, index) + " (" +
           std::to_string(GrantedPermissions(table, index).size()) + " of " +
           std::to_string(PermissionCount) + ")\n";
    return out;
}

std::string PermissionCatalogue(std::string_view separator)
{
    std::string out;
    for (const std::string_view name : PermissionNames) {
        if (!out.empty())
            out += separator;
        out += name;
    }
    return out;
}

} // namespace cli
