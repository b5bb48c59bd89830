#include "interchange.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "csv.h"
#include "presentation.h"

namespace cli {

using admin::MaxAdmins;
using admin::PermissionCount;

namespace {

constexpr std::string_view kBlanks = " \t";
// Between permission names in a CSV field: blanks, or commas for people who type them so.
constexpr std::string_view kNameSeparators = " \t,";
constexpr const char* kSeeNames = " (\"admindb add --help\" lists the names)";

// An array of admins, each an object whose "permissions" is an array: three levels. The desired
// state puts that array in an object: four.
constexpr int kMaxListDepth = 3;
constexpr int kMaxStateDepth = 4;
// 1000 admins with every permission named take about 36000 values; this leaves room for
// hand-written lists and bounds what the parser builds from a few MiB of "{}" or "[]".
constexpr std::size_t kMaxJsonValues = 100000;

// Keeps a row while the list could still hold it; one more is enough to tell that it cannot.
void Keep(ParsedImport& parsed, ImportRow&& row)
{
    if (parsed.rows.size() <= static_cast<std::size_t>(MaxAdmins))
        parsed.rows.push_back(std::move(row));
}

// The library's message without its "[json.exception.parse_error.101] " tag, and with the text it
// quotes last (what it read, which may be long or hold anything) quoted as any other value.
std::string JsonLibraryMessage(const std::string& what)
{
    std::string message = what;
    if (const std::size_t tag = message.find("] ");
        message.rfind("[json.exception", 0) == 0 && tag != message.npos)
        message.erase(0, tag + 2);
    for (const std::string_view marker : {"; last read: '", " parsing '"}) {
        const std::size_t at = message.find(marker);
        if (at == message.npos)
            continue;
        std::string token = message.substr(at + marker.size());
        if (!token.empty() && token.back() == '\'')
            token.pop_back();
        message.resize(at + marker.size() - 1);
        message += Quoted(token);
        break;
    }
    return message;
}

// A first pass over the JSON text that refuses, before anything is built from it, what the
// library would otherwise accept or pay for: nesting deeper than an admin list (or the desired state
// around it) needs, a huge number of values, and a key given twice in one object (the library would
// keep the last silently). The admins are the items of the array at the top, or of "admins" in the
// object at the top.
class JsonShapeCheck final : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::string problem;
    int problemOrder = -1;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override
    {
        if (depth_ == 0)
            state_ = true;
        keys_.emplace_back();
        return Value() && Open();
    }
    bool key(string_t& key) override
    {
        if (depth_ == 1 && state_)
            topKey_ = key;
        if (keys_.back().insert(key).second)
            return true;
        if (depth_ == 2 && state_ && topKey_ == "roles")
            return Fail("the role " + Quoted(key) + " is defined twice");
        return Fail("the key " + Quoted(key) + " appears twice in one object");
    }
    bool end_object() override
    {
        keys_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return Value() && Open(); }
    bool end_array() override
    {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        problem = "not valid JSON: " + JsonLibraryMessage(e.what());
        if (problem.find(" at line ") == std::string::npos)
            problem += " (at byte " + std::to_string(position) + ")";
        problemOrder = -1;
        return false;
    }

  private:
    // The depth of the array whose items are the admins.
    int AdminsDepth() const { return state_ ? 2 : 1; }
    bool InAdmins() const { return !state_ || topKey_ == "admins"; }

    bool Value()
    {
        if (depth_ == AdminsDepth() && InAdmins())
            ++item_;
        if (++values_ > kMaxJsonValues)
            return Fail("more than " + std::to_string(kMaxJsonValues) +
                        " values; a list of 1000 admins holds about 36000");
        return true;
    }
    bool Open()
    {
        if (++depth_ > (state_ ? kMaxStateDepth : kMaxListDepth))
            return Fail(state_ ? "nested deeper than a desired state is: an object whose \"roles\" holds "
                                 "arrays of names and whose \"admins\" is an array of objects"
                               : "nested deeper than an admin list is: an array of admins, each an object "
                                 "whose \"permissions\" is an array of names");
        return true;
    }
    bool Fail(const std::string& what)
    {
        problemOrder = item_ > 0 && depth_ > AdminsDepth() && InAdmins() ? item_ - 1 : -1;
        problem = (problemOrder >= 0 ? "item " + std::to_string(item_) + ": " : std::string()) + what;
        return false;
    }

    bool state_ = false; // the object form: {"roles": ..., "admins": [...]}
    std::string topKey_; // in it, the key being read
    int depth_ = 0;
    int item_ = 0; // the admin being read, from 1
    std::size_t values_ = 0;
    std::vector<std::set<std::string>> keys_; // one per open object
};

// A string member of an admin into `into`; false when it is absent or not a string.
bool ReadJsonText(const nlohmann::json& admin, const char* key, bool required, ImportRow& row,
                  ParsedImport& parsed, std::string& into)
{
    const auto it = admin.find(key);
    if (it == admin.end() || (!required && it->is_null())) {
        if (required)
            parsed.problems.Add(row.order, row.where + ": \"" + key + "\" is missing");
        return false;
    }
    if (!it->is_string()) {
        parsed.problems.Add(row.order, row.where + ": \"" + key + "\" must be a string");
        return false;
    }
    into = it->get<std::string>();
    return true;
}

using Granted = std::array<bool, PermissionCount>;
// The roles of a desired state by name: the permissions each one grants.
using Roles = std::map<std::string, Granted, std::less<>>;

// An array of permission names into `granted`; false when it is not an array of strings. Each
// unknown name is a problem of its own.
bool ReadPermissionNames(const nlohmann::json& names, int order, const std::string& where, Granted& granted,
                         ParsedImport& parsed)
{
    if (!names.is_array())
        return false;
    for (const nlohmann::json& name : names) {
        if (!name.is_string())
            return false;
    }
    for (const nlohmann::json& name : names) {
        const std::string problem = AddPermissions(name.get_ref<const std::string&>(), granted);
        if (!problem.empty())
            parsed.problems.Add(order, where + ": " + problem);
    }
    return true;
}

// "roles": each role an array of permission names.
Roles ReadRoles(const nlohmann::json& state, ParsedImport& parsed)
{
    Roles roles;
    const auto it = state.find("roles");
    if (it == state.end())
        return roles;
    if (!it->is_object()) {
        parsed.problems.Add(-1, "\"roles\" must be an object: each role's name, then an array of permission "
                                "names");
        return roles;
    }
    for (const auto& [name, permissions] : it->items()) {
        const std::string where = "role " + Quoted(name);
        // A role with a problem is still known, so that the admins that have it are not refused too.
        if (!ReadPermissionNames(permissions, -1, where, roles[name], parsed))
            parsed.problems.Add(-1, where + ": must be an array of permission names");
    }
    return roles;
}

// The admin's own permissions and those of its roles; one of the two must be there.
void ReadJsonPermissions(const nlohmann::json& admin, const Roles& roles, ImportRow& row,
                         ParsedImport& parsed)
{
    const auto own = admin.find("permissions");
    const auto named = admin.find("roles");
    if (own == admin.end() && named == admin.end()) {
        parsed.problems.Add(row.order, row.where + ": \"permissions\" is missing");
        return;
    }
    if (own != admin.end() && !ReadPermissionNames(*own, row.order, row.where, row.permissions, parsed))
        parsed.problems.Add(row.order, row.where + ": \"permissions\" must be an array of names");
    if (named == admin.end())
        return;
    const auto notNames = [&] {
        parsed.problems.Add(row.order, row.where + ": \"roles\" must be an array of role names");
    };
    if (!named->is_array())
        return notNames();
    for (const nlohmann::json& name : *named) {
        if (!name.is_string())
            return notNames();
    }
    for (const nlohmann::json& name : *named) {
        const auto role = roles.find(name.get_ref<const std::string&>());
        if (role == roles.end()) {
            parsed.problems.Add(row.order, row.where + ": unknown role " + Quoted(name.get<std::string>()) +
                                               (roles.empty() ? "; roles are defined in \"roles\" beside "
                                                                "\"admins\""
                                                              : ""));
            continue;
        }
        for (std::size_t p = 0; p < row.permissions.size(); ++p)
            row.permissions[p] = row.permissions[p] || role->second[p];
    }
}

void ReadJsonAdmin(const nlohmann::json& admin, const Roles& roles, ImportRow&& row, ParsedImport& parsed)
{
    if (!admin.is_object()) {
        parsed.problems.Add(row.order, row.where + ": an admin must be a JSON object");
        return;
    }
    const std::size_t before = parsed.problems.Count();
    ReadJsonText(admin, "name", true, row, parsed, row.name);
    ReadJsonText(admin, "id", true, row, parsed, row.id);
    if (std::string password; ReadJsonText(admin, "password", false, row, parsed, password))
        row.password = std::move(password);
    ReadJsonPermissions(admin, roles, row, parsed);
    for (const auto& [key, value] : admin.items()) {
        if (key != "name" && key != "id" && key != "password" && key != "permissions" && key != "roles")
            parsed.problems.Add(row.order, row.where + ": unknown key " + Quoted(key) +
                                               "; the keys are name, id, password, permissions and roles");
    }
    if (parsed.problems.Count() == before)
        Keep(parsed, std::move(row));
}

void ReadJsonAdmins(const nlohmann::json& admins, const Roles& roles, ParsedImport& parsed)
{
    for (const nlohmann::json& admin : admins) {
        ImportRow row;
        row.order = parsed.admins++;
        row.where = "item " + std::to_string(parsed.admins);
        ReadJsonAdmin(admin, roles, std::move(row), parsed);
    }
}

// {"roles": {...}, "admins": [...]}
void ReadDesiredState(const nlohmann::json& state, ParsedImport& parsed)
{
    for (const auto& [key, value] : state.items()) {
        if (key != "roles" && key != "admins")
            parsed.problems.Add(-1,
                                "unknown key " + Quoted(key) + " at the top; the keys are roles and admins");
    }
    const Roles roles = ReadRoles(state, parsed);
    const auto admins = state.find("admins");
    if (admins == state.end())
        parsed.problems.Add(-1, "\"admins\" is missing: the list of admins, as \"admindb export\" writes it");
    else if (!admins->is_array())
        parsed.problems.Add(-1, "\"admins\" must be an array of admins, as \"admindb export\" writes it");
    else
        ReadJsonAdmins(*admins, roles, parsed);
}

ParsedImport ParseJson(std::string_view text)
{
    ParsedImport parsed;
    JsonShapeCheck shape;
    if (!nlohmann::json::sax_parse(text, &shape)) {
        parsed.problems.Add(shape.problemOrder, shape.problem);
        return parsed;
    }
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_array())
        ReadJsonAdmins(document, {}, parsed);
    else if (document.is_object())
        ReadDesiredState(document, parsed);
    else
        parsed.problems.Add(-1, document.is_discarded()
                                    ? "not valid JSON"
                                    : "the JSON must be an array of admins, as \"admindb export\" writes it, "
                                      "or an object with \"roles\" and \"admins\"");
    return parsed;
}

// ---------------------------------------------------------------------------------------------
// CSV

enum Column { Name, Id, Password, Permissions, ColumnCount };
constexpr std::string_view kColumnNames[ColumnCount] = {"name", "id", "password", "permissions"};

// Where each column is in the header, -1 when absent; false (with problems) when the header is
// not usable.
bool ReadCsvHeader(const CsvRecord& header, int (&columnAt)[ColumnCount], ParsedImport& parsed)
{
    const std::string where = "line " + std::to_string(header.line);
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        // Blanks around a title are a typing slip, not a different column.
        std::string_view title = header.fields[i];
        title.remove_prefix(std::min(title.find_first_not_of(kBlanks), title.size()));
        title.remove_suffix(title.size() - std::min(title.find_last_not_of(kBlanks) + 1, title.size()));
        const auto column =
            std::find(std::begin(kColumnNames), std::end(kColumnNames), title) - std::begin(kColumnNames);
        if (column == ColumnCount) {
            parsed.problems.Add(-1, where + ": unknown column " + Quoted(title) +
                                        "; the columns are name, id, password (optional) and permissions");
        } else if (columnAt[column] >= 0) {
            parsed.problems.Add(-1, where + ": the column " + Quoted(title) + " appears twice");
        } else {
            columnAt[column] = static_cast<int>(i);
        }
    }
    if (header.fieldCount > header.fields.size())
        parsed.problems.Add(-1, where + ": " + std::to_string(header.fieldCount) +
                                    " columns; an admin list has at most 4");
    for (const Column required : {Name, Id, Permissions}) {
        if (columnAt[required] < 0)
            parsed.problems.Add(-1, where + ": the header has no \"" + std::string(kColumnNames[required]) +
                                        "\" column");
    }
    return parsed.problems.Empty();
}

// Blank- or comma-separated permission names into the row; problems are reported per unknown name.
void AddPermissionList(std::string_view list, ImportRow& row, ParsedImport& parsed)
{
    std::size_t pos = 0;
    while ((pos = list.find_first_not_of(kNameSeparators, pos)) != std::string_view::npos) {
        const std::size_t end = std::min(list.find_first_of(kNameSeparators, pos), list.size());
        const std::string problem = AddPermissions(list.substr(pos, end - pos), row.permissions);
        if (!problem.empty())
            parsed.problems.Add(row.order, row.where + ": " + problem + kSeeNames);
        pos = end;
    }
}

void ReadCsvAdmin(const CsvRecord& record, const CsvRecord& header, const int (&columnAt)[ColumnCount],
                  ImportRow&& row, ParsedImport& parsed)
{
    if (record.fieldCount != header.fieldCount) {
        parsed.problems.Add(row.order, row.where + ": " + std::to_string(record.fieldCount) +
                                           " fields, but the header has " +
                                           std::to_string(header.fieldCount));
        return;
    }
    const auto field = [&](Column column) {
        return record.fields[static_cast<std::size_t>(columnAt[column])];
    };
    const std::size_t before = parsed.problems.Count();
    row.name = field(Name);
    row.id = field(Id);
    if (columnAt[Password] >= 0)
        row.password = field(Password);
    AddPermissionList(field(Permissions), row, parsed);
    if (parsed.problems.Count() == before)
        Keep(parsed, std::move(row));
}

ParsedImport ParseCsvImport(std::string_view text)
{
    ParsedImport parsed;
    // A malformed spot anywhere makes the rest meaningless: find it before reading any row.
    if (const auto error = ReadCsv(text, [](const CsvRecord&) { return true; })) {
        parsed.problems.Add(-1, "line " + std::to_string(error->line) + ": " + error->message);
        return parsed;
    }
    std::optional<CsvRecord> header;
    int columnAt[ColumnCount] = {-1, -1, -1, -1};
    ReadCsv(text, [&](const CsvRecord& record) {
        if (!header) {
            header = record;
            return ReadCsvHeader(*header, columnAt, parsed);
        }
        ImportRow row;
        row.order = parsed.admins++;
        row.where = "line " + std::to_string(record.line);
        ReadCsvAdmin(record, *header, columnAt, std::move(row), parsed);
        return true;
    });
    if (!header)
        parsed.problems.Add(-1, "no header line; the first line names the columns: name,id,permissions "
                                "(and password, if given)");
    return parsed;
}

} // namespace

void ImportProblems::Add(int order, std::string text)
{
    ++count_;
    const auto at = std::upper_bound(kept_.begin(), kept_.end(), order,
                                     [](int o, const ImportProblem& p) { return o < p.order; });
    if (at == kept_.end() && kept_.size() == kKept)
        return;
    kept_.insert(at, {order, std::move(text)});
    if (kept_.size() > kKept)
        kept_.pop_back();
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

ParsedImport ParseImport(std::string_view text, Format format)
{
    return format == Format::Json ? ParseJson(text) : ParseCsvImport(text);
}

} // namespace cli
