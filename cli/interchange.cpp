#include "interchange.h"

#include <nlohmann/json.hpp>

#include "csv.h"
#include "terminal_text.h"

namespace cli {

using admin::AdminTable;
using admin::PermissionCount;
using admin::PermissionNames;
using admin::TextField;

namespace {

constexpr std::string_view kBlanks = " \t";
// Between permission names in a CSV field: blanks, or commas for people who type them so.
constexpr const char* kSeeNames = " (\"admindb add --help\" lists the names)";
constexpr std::string_view kNameSeparators = " \t,";

std::vector<std::string_view> GrantedNames(const AdminTable& table, int index)
{
    std::vector<std::string_view> names;
    for (int p = 0; p < PermissionCount; ++p) {
        if (table.GetPermission(index, p))
            names.push_back(PermissionNames[p]);
    }
    return names;
}

std::string ExportJson(const AdminTable& table, bool includePasswords)
{
    std::vector<nlohmann::ordered_json> admins;
    admins.reserve(static_cast<std::size_t>(table.adminCount));
    for (int i = 0; i < table.adminCount; ++i) {
        nlohmann::ordered_json& admin = admins.emplace_back();
        admin["name"] = Shown(table.GetText(i, TextField::Name));
        admin["id"] = Shown(table.GetText(i, TextField::Id));
        if (includePasswords)
            admin["password"] = Shown(table.GetText(i, TextField::Password));
        admin["permissions"] = GrantedNames(table, i);
    }
    return JsonLines(admins);
}

std::string ExportCsv(const AdminTable& table, bool includePasswords)
{
    std::string out = includePasswords ? "name,id,password,permissions\n" : "name,id,permissions\n";
    for (int i = 0; i < table.adminCount; ++i) {
        AppendCsvField(out, Shown(table.GetText(i, TextField::Name)));
        out += ',';
        AppendCsvField(out, Shown(table.GetText(i, TextField::Id)));
        out += ',';
        if (includePasswords) {
            AppendCsvField(out, Shown(table.GetText(i, TextField::Password)));
            out += ',';
        }
        std::string permissions;
        for (const std::string_view name : GrantedNames(table, i)) {
            if (!permissions.empty())
                permissions += ' ';
            permissions += name;
        }
        AppendCsvField(out, permissions);
        out += '\n';
    }
    return out;
}

// Blank-separated permission names into the row; problems are reported per unknown name.
void AddPermissionList(std::string_view list, ImportRow& row, std::vector<ImportProblem>& problems)
{
    std::size_t pos = 0;
    while ((pos = list.find_first_not_of(kNameSeparators, pos)) != std::string_view::npos) {
        const std::size_t end = std::min(list.find_first_of(kNameSeparators, pos), list.size());
        const std::string problem = AddPermissions(list.substr(pos, end - pos), row.permissions);
        if (!problem.empty())
            problems.push_back({row.order, row.where + ": " + problem + kSeeNames});
        pos = end;
    }
}

ParsedImport ParseJson(std::string_view text)
{
    ParsedImport parsed;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep line and column.
        std::string what = e.what();
        if (const std::size_t tag = what.find("] ");
            what.rfind("[json.exception", 0) == 0 && tag != what.npos)
            what.erase(0, tag + 2);
        parsed.problems.push_back({-1, "not valid JSON: " + what});
        return parsed;
    }
    if (!document.is_array()) {
        parsed.problems.push_back(
            {-1, "the JSON must be an array of admins, as \"admindb export\" writes it"});
        return parsed;
    }

    int item = 0;
    for (const nlohmann::json& element : document) {
        ImportRow row;
        row.order = item;
        row.where = "item " + std::to_string(++item);
        if (!element.is_object()) {
            parsed.problems.push_back({row.order, row.where + ": an admin must be a JSON object"});
            continue;
        }
        const std::size_t before = parsed.problems.size();
        const auto readText = [&](const char* key, std::string& into, bool required) {
            const auto it = element.find(key);
            if (it == element.end() || (!required && it->is_null())) {
                if (required)
                    parsed.problems.push_back({row.order, row.where + ": \"" + key + "\" is missing"});
                return false;
            }
            if (!it->is_string()) {
                parsed.problems.push_back({row.order, row.where + ": \"" + key + "\" must be a string"});
                return false;
            }
            into = it->get<std::string>();
            return true;
        };
        readText("name", row.name, true);
        readText("id", row.id, true);
        if (std::string password; readText("password", password, false))
            row.password = std::move(password);

        if (const auto it = element.find("permissions"); it == element.end()) {
            parsed.problems.push_back({row.order, row.where + ": \"permissions\" is missing"});
        } else if (!it->is_array()) {
            parsed.problems.push_back({row.order, row.where + ": \"permissions\" must be an array of names"});
        } else {
            for (const nlohmann::json& name : *it) {
                if (!name.is_string()) {
                    parsed.problems.push_back(
                        {row.order, row.where + ": \"permissions\" must be an array of names"});
                    break;
                }
                const std::string problem =
                    AddPermissions(name.get_ref<const std::string&>(), row.permissions);
                if (!problem.empty())
                    parsed.problems.push_back({row.order, row.where + ": " + problem});
            }
        }
        for (const auto& [key, value] : element.items()) {
            if (key != "name" && key != "id" && key != "password" && key != "permissions")
                parsed.problems.push_back(
                    {row.order, row.where + ": unknown key " + Quoted(key) +
                                    "; the keys are name, id, password and permissions"});
        }
        if (parsed.problems.size() == before)
            parsed.rows.push_back(std::move(row));
    }
    return parsed;
}

ParsedImport ParseCsvImport(std::string_view text)
{
    ParsedImport parsed;
    const CsvTable csv = ParseCsv(text);
    if (!csv.error.empty()) {
        parsed.problems.push_back({-1, "line " + std::to_string(csv.errorLine) + ": " + csv.error});
        return parsed;
    }
    if (csv.records.empty()) {
        parsed.problems.push_back({-1,
                                   "no header line; the first line names the columns: name,id,permissions "
                                   "(and password, if given)"});
        return parsed;
    }

    enum Column { Name, Id, Password, Permissions, ColumnCount };
    constexpr std::string_view columnNames[ColumnCount] = {"name", "id", "password", "permissions"};
    int columnAt[ColumnCount] = {-1, -1, -1, -1};
    const CsvRecord& header = csv.records.front();
    const std::string where = "line " + std::to_string(header.line);
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        // Blanks around a title are a typing slip, not a different column.
        std::string_view title = header.fields[i];
        title.remove_prefix(std::min(title.find_first_not_of(kBlanks), title.size()));
        title.remove_suffix(title.size() - std::min(title.find_last_not_of(kBlanks) + 1, title.size()));
        int column = 0;
        while (column < ColumnCount && columnNames[column] != title)
            ++column;
        if (column == ColumnCount) {
            parsed.problems.push_back(
                {-1, where + ": unknown column " + Quoted(title) +
                         "; the columns are name, id, password (optional) and permissions"});
        } else if (columnAt[column] >= 0) {
            parsed.problems.push_back({-1, where + ": the column " + Quoted(title) + " appears twice"});
        } else {
            columnAt[column] = static_cast<int>(i);
        }
    }
    for (const Column required : {Name, Id, Permissions}) {
        if (columnAt[required] < 0)
            parsed.problems.push_back(
                {-1, where + ": the header has no \"" + std::string(columnNames[required]) + "\" column"});
    }
    if (!parsed.problems.empty())
        return parsed;

    for (std::size_t r = 1; r < csv.records.size(); ++r) {
        const CsvRecord& record = csv.records[r];
        ImportRow row;
        row.order = static_cast<int>(r) - 1;
        row.where = "line " + std::to_string(record.line);
        if (record.fields.size() != header.fields.size()) {
            parsed.problems.push_back({row.order, row.where + ": " + std::to_string(record.fields.size()) +
                                                      " fields, but the header has " +
                                                      std::to_string(header.fields.size())});
            continue;
        }
        const std::size_t before = parsed.problems.size();
        row.name = record.fields[static_cast<std::size_t>(columnAt[Name])];
        row.id = record.fields[static_cast<std::size_t>(columnAt[Id])];
        if (columnAt[Password] >= 0)
            row.password = record.fields[static_cast<std::size_t>(columnAt[Password])];
        AddPermissionList(record.fields[static_cast<std::size_t>(columnAt[Permissions])], row,
                          parsed.problems);
        if (parsed.problems.size() == before)
            parsed.rows.push_back(std::move(row));
    }
    return parsed;
}

} // namespace

std::string JsonLines(const std::vector<nlohmann::ordered_json>& items)
{
    if (items.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "  " + items[i].dump();
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + "]\n";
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

std::string AddPermissions(std::string_view name, std::array<bool, PermissionCount>& granted)
{
    if (name == "all") {
        granted.fill(true);
        return {};
    }
    const auto index = admin::FindPermission(name);
    if (!index)
        return "unknown permission " + Quoted(name);
    granted[static_cast<std::size_t>(*index)] = true;
    return {};
}

std::string ExportAdmins(const AdminTable& table, Format format, bool includePasswords)
{
    return format == Format::Json ? ExportJson(table, includePasswords) : ExportCsv(table, includePasswords);
}

ParsedImport ParseImport(std::string_view text, Format format)
{
    return format == Format::Json ? ParseJson(text) : ParseCsvImport(text);
}

} // namespace cli
