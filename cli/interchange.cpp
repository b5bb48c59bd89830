#include "interchange.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "csv.h"
#include "json_scan.h"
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
// hand-written lists and bounds the work a few MiB of "{}" or "[]" make.
constexpr std::size_t kMaxJsonValues = 100000;

// Keeps a row while the list could still hold it; one more is enough to tell that it cannot. Room
// for all is made at the first: growing would copy the rows, and touch more new memory.
void Keep(ParsedImport& parsed, ImportRow&& row)
{
    if (parsed.rows.empty())
        parsed.rows.reserve(static_cast<std::size_t>(MaxAdmins) + 1);
    if (parsed.rows.size() <= static_cast<std::size_t>(MaxAdmins))
        parsed.rows.push_back(std::move(row));
}

// The library's message without its "[json.exception.parse_error.101] " tag, and with the text it
// quotes last (what it read, which may be long or hold anything) quoted as any other value, or left
// out when it is `secret`.
std::string JsonLibraryMessage(const std::string& what, bool secret)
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
        message += secret ? "a password, not shown" : Quoted(token);
        break;
    }
    return message;
}

using Granted = std::array<bool, PermissionCount>;

// Problems held back until their place among the others is known (an array's names are only
// names once the array has ended): the first few texts, as no more are ever shown, and how many.
class HeldProblems {
  public:
    void Add(std::string text)
    {
        if (texts_.size() < ImportProblems::kKept)
            texts_.push_back(std::move(text));
        ++count_;
    }
    void Clear() { *this = {}; }
    void MoveTo(ImportProblems& problems, int order)
    {
        for (std::string& text : texts_)
            problems.Add(order, std::move(text));
        problems.AddUnshown(count_ - texts_.size());
        Clear();
    }

  private:
    std::vector<std::string> texts_;
    std::size_t count_ = 0;
};

// A role of a desired state: what it grants, or that it is not an array of names.
struct Role {
    Granted granted{};
    bool named = true;     // an array of permission names, as it must be
    HeldProblems problems; // its unknown permission names
};
using Roles = std::map<std::string, Role, std::less<>>;

// The keys of an admin, one bit each.
enum AdminKey : unsigned { kName = 1, kId = 2, kPassword = 4, kPermissions = 8, kRoleNames = 16 };

// The JSON read in one pass of the library's event interface, building nothing but the rows and
// the roles. It refuses what the library would otherwise accept or pay for: nesting deeper than an
// admin list (or the desired state around it) needs, a huge number of values, and a key given twice
// in one object. The admins are the items of the array at the top, or of "admins" in the object at
// the top. Problems come out in the order of the admins they are about, and an admin's own in one
// order (name, id, password, permissions, roles, unknown keys by name) whatever the order of the
// text; those of the input as a whole come first.
class JsonImportReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // `rolesAhead`: the roles a first reading of the same text found after the admins.
    explicit JsonImportReader(const Roles* rolesAhead = nullptr) : rolesAhead_(rolesAhead) {}

    // An admin named roles before "roles" defined them: read the text again with these ahead.
    bool RolesCameLate() const { return rolesNamedEarly_ && rolesGiven_; }
    const Roles& ReadRoles() const { return roles_; }
    // Whether the reading stopped, on a problem in the text or one this refuses.
    bool Stopped() const { return !problem_.empty(); }
    // What a reading that went to the end found.
    ParsedImport Finish();
    // What a reading that stopped found: the one problem that stopped it.
    ParsedImport Failure() const;

    bool null() override { return Value() && Scalar(Kind::Null); }
    bool boolean(bool) override { return Value() && Scalar(Kind::Other); }
    bool number_integer(number_integer_t) override { return NewToken() && Value() && Scalar(Kind::Other); }
    bool number_unsigned(number_unsigned_t) override { return NewToken() && Value() && Scalar(Kind::Other); }
    bool number_float(number_float_t, const string_t&) override
    {
        return NewToken() && Value() && Scalar(Kind::Other);
    }
    bool string(string_t& text) override { return NewToken() && Value() && Scalar(Kind::Text, &text); }
    bool binary(binary_t&) override { return Value() && Scalar(Kind::Other); }
    bool start_object(std::size_t) override
    {
        if (depth_ == 0)
            state_ = true;
        return Value() && Open() && Enter(Kind::Object);
    }
    bool key(string_t& key) override;
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Value() && Open() && Enter(Kind::Array); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override;

  private:
    enum class Kind { Null, Text, Other, Array, Object };
    // What an open array or object is.
    enum class Place { State, Roles, Role, Admins, Admin, Permissions, RoleNames, Ignored };
    struct Frame {
        Place place;
        std::set<std::string> keys; // of an ignored object, to refuse one given twice
    };

    // The shape: depth, number of values, keys given twice.
    int AdminsDepth() const { return state_ ? 2 : 1; }
    bool InAdmins() const { return !state_ || topKey_ == "admins"; }
    bool Value();
    bool Open();
    bool Fail(const std::string& what);
    // The library quotes, after a problem, what it read since the last string or number began; a
    // string or number read now is what it would quote.
    bool NewToken()
    {
        afterPassword_ = false;
        return true;
    }
    void PasswordRead()
    {
        passwordDepth_ = -1;
        afterPassword_ = true;
    }
    bool Twice(const std::string& key)
    {
        return Fail("the key " + Quoted(key) + " appears twice in one object");
    }

    // The content: each value goes where its array or object says.
    bool Scalar(Kind kind, string_t* text = nullptr);
    bool Enter(Kind kind);
    bool Leave();
    Place Take(Kind kind, string_t* text);
    Place InState(Kind kind);
    Place InRoles(Kind kind);
    void InRole(Kind kind, const string_t* text);
    Place StartAdmin(Kind kind);
    Place InAdmin(Kind kind, string_t* text);
    void InPermissions(Kind kind, const string_t* text);
    void InRoleNames(Kind kind, const string_t* text);
    void FinishAdmin();
    void TellState();
    // The admin's permissions, given from the first name in "permissions" or "roles" on.
    Granted& Permissions() { return row_.permissions ? *row_.permissions : row_.permissions.emplace(); }

    // the shape
    bool state_ = false; // the object form: {"roles": ..., "admins": [...]}
    std::string topKey_; // in it, the key being read
    int depth_ = 0;
    int item_ = 0; // the admin being read, from 1
    std::size_t values_ = 0;
    std::string problem_;
    int problemOrder_ = -1;
    int passwordDepth_ = -1;     // while a "password" value is read: the depth of its key
    bool afterPassword_ = false; // what the library read last may still hold it

    // the content
    std::vector<Frame> frames_;
    ParsedImport parsed_;
    bool topScalar_ = false;
    std::set<std::string> topKeys_;
    bool rolesGiven_ = false, rolesNotObject_ = false, rolesNamedEarly_ = false;
    bool adminsGiven_ = false, adminsNotArray_ = false;
    Roles roles_;
    const Roles* rolesAhead_;
    Roles::iterator role_; // the role being read
    // The admin being read: its row, its keys given and those whose value has the wrong type, and
    // what it must be told in the order it is told.
    ImportRow row_;
    unsigned given_ = 0, wrong_ = 0;
    AdminKey field_ = kName; // the key whose value comes next; 0 for an unknown one
    HeldProblems unknownPermissions_, unknownRoles_;
    std::set<std::string> unknownKeys_;
};

bool JsonImportReader::Value()
{
    if (depth_ == AdminsDepth() && InAdmins())
        ++item_;
    if (++values_ > kMaxJsonValues)
        return Fail("more than " + std::to_string(kMaxJsonValues) +
                    " values; a list of 1000 admins holds about 36000");
    return true;
}

bool JsonImportReader::Open()
{
    if (++depth_ > (state_ ? kMaxStateDepth : kMaxListDepth))
        return Fail(state_ ? "nested deeper than a desired state is: an object whose \"roles\" holds "
                             "arrays of names and whose \"admins\" is an array of objects"
                           : "nested deeper than an admin list is: an array of admins, each an object "
                             "whose \"permissions\" is an array of names");
    return true;
}

bool JsonImportReader::Fail(const std::string& what)
{
    problemOrder_ = item_ > 0 && depth_ > AdminsDepth() && InAdmins() ? item_ - 1 : -1;
    problem_ = (problemOrder_ >= 0 ? "item " + std::to_string(item_) + ": " : std::string()) + what;
    return false;
}

bool JsonImportReader::parse_error(std::size_t position, const std::string&,
                                   const nlohmann::detail::exception& e)
{
    // What the library read last may be a password that does not end where it should.
    problem_ = "not valid JSON: " + JsonLibraryMessage(e.what(), passwordDepth_ >= 0 || afterPassword_);
    if (problem_.find(" at line ") == std::string::npos)
        problem_ += " (at byte " + std::to_string(position) + ")";
    problemOrder_ = -1;
    return false;
}

bool JsonImportReader::key(string_t& key)
{
    NewToken();
    if (key == "password" && passwordDepth_ < 0)
        passwordDepth_ = depth_;
    if (depth_ == 1 && state_)
        topKey_ = key;
    Frame& frame = frames_.back();
    switch (frame.place) {
    case Place::State: return topKeys_.insert(key).second || Twice(key);
    case Place::Roles: {
        const auto [role, added] = roles_.try_emplace(key);
        role_ = role;
        return added || Fail("the role " + Quoted(key) + " is defined twice");
    }
    case Place::Admin: {
        constexpr std::pair<std::string_view, AdminKey> kKeys[] = {{"name", kName},
                                                                   {"id", kId},
                                                                   {"password", kPassword},
                                                                   {"permissions", kPermissions},
                                                                   {"roles", kRoleNames}};
        const auto known =
            std::find_if(std::begin(kKeys), std::end(kKeys), [&](const auto& k) { return k.first == key; });
        field_ = known == std::end(kKeys) ? AdminKey{} : known->second;
        if (!field_)
            return unknownKeys_.insert(key).second || Twice(key);
        if (given_ & field_)
            return Twice(key);
        given_ |= field_;
        return true;
    }
    default: return frame.keys.insert(key).second || Twice(key);
    }
}

bool JsonImportReader::Scalar(Kind kind, string_t* text)
{
    Take(kind, text);
    if (depth_ == passwordDepth_)
        PasswordRead();
    return true;
}

bool JsonImportReader::Enter(Kind kind)
{
    frames_.push_back({Take(kind, nullptr), {}});
    return true;
}

bool JsonImportReader::Leave()
{
    if (--depth_ == passwordDepth_)
        PasswordRead();
    const Place place = frames_.back().place;
    frames_.pop_back();
    if (place == Place::Admin)
        FinishAdmin();
    return true;
}

// Where a value goes; for an array or an object, what it is.
JsonImportReader::Place JsonImportReader::Take(Kind kind, string_t* text)
{
    if (frames_.empty()) {
        topScalar_ = kind != Kind::Array && kind != Kind::Object;
        return kind == Kind::Array ? Place::Admins : Place::State;
    }
    switch (frames_.back().place) {
    case Place::State: return InState(kind);
    case Place::Roles: return InRoles(kind);
    case Place::Role: InRole(kind, text); break;
    case Place::Admins: return StartAdmin(kind);
    case Place::Admin: return InAdmin(kind, text);
    case Place::Permissions: InPermissions(kind, text); break;
    case Place::RoleNames: InRoleNames(kind, text); break;
    case Place::Ignored: break;
    }
    return Place::Ignored;
}

JsonImportReader::Place JsonImportReader::InState(Kind kind)
{
    if (topKey_ == "roles") {
        rolesGiven_ = true;
        rolesNotObject_ = kind != Kind::Object;
        return rolesNotObject_ ? Place::Ignored : Place::Roles;
    }
    if (topKey_ == "admins") {
        adminsGiven_ = true;
        adminsNotArray_ = kind != Kind::Array;
        return adminsNotArray_ ? Place::Ignored : Place::Admins;
    }
    return Place::Ignored; // told at the end, with the other unknown keys
}

// A role: its permission names, or anything else, which leaves it granting nothing.
JsonImportReader::Place JsonImportReader::InRoles(Kind kind)
{
    role_->second.named = kind == Kind::Array;
    return role_->second.named ? Place::Role : Place::Ignored;
}

void JsonImportReader::InRole(Kind kind, const string_t* text)
{
    Role& role = role_->second;
    if (!role.named)
        return;
    if (kind != Kind::Text) {
        role = {};
        role.named = false;
        return;
    }
    if (std::string problem = AddPermissions(*text, role.granted); !problem.empty())
        role.problems.Add("role " + Quoted(role_->first) + ": " + problem);
}

JsonImportReader::Place JsonImportReader::StartAdmin(Kind kind)
{
    row_ = {};
    row_.order = parsed_.admins++;
    row_.where = "item " + std::to_string(parsed_.admins);
    if (kind != Kind::Object) {
        parsed_.problems.Add(row_.order, row_.where + ": an admin must be a JSON object");
        return Place::Ignored;
    }
    given_ = wrong_ = 0;
    unknownPermissions_.Clear();
    unknownRoles_.Clear();
    unknownKeys_.clear();
    return Place::Admin;
}

JsonImportReader::Place JsonImportReader::InAdmin(Kind kind, string_t* text)
{
    switch (field_) {
    case kName:
    case kId:
    case kPassword:
        if (kind == Kind::Text)
            (field_ == kName ? row_.name
             : field_ == kId ? row_.id.emplace()
                             : row_.password.emplace()) = std::move(*text);
        else if (kind != Kind::Null || field_ != kPassword) // a null password is none given
            wrong_ |= field_;
        return Place::Ignored;
    case kPermissions:
    case kRoleNames:
        if (kind == Kind::Array) {
            Permissions(); // an empty array is given too: it grants nothing
            return field_ == kPermissions ? Place::Permissions : Place::RoleNames;
        }
        wrong_ |= field_;
        return Place::Ignored;
    }
    return Place::Ignored; // told at the end of the admin
}

void JsonImportReader::InPermissions(Kind kind, const string_t* text)
{
    if (wrong_ & kPermissions)
        return;
    if (kind != Kind::Text) {
        wrong_ |= kPermissions;
        unknownPermissions_.Clear(); // not names at all, so none is an unknown one
        return;
    }
    if (std::string problem = AddPermissions(*text, Permissions()); !problem.empty())
        unknownPermissions_.Add(row_.where + ": " + problem);
}

void JsonImportReader::InRoleNames(Kind kind, const string_t* text)
{
    if (wrong_ & kRoleNames)
        return;
    if (kind != Kind::Text) {
        wrong_ |= kRoleNames;
        unknownRoles_.Clear();
        return;
    }
    rolesNamedEarly_ = rolesNamedEarly_ || !rolesGiven_;
    const Roles& roles = rolesAhead_ ? *rolesAhead_ : roles_;
    const auto role = roles.find(*text);
    if (role == roles.end()) {
        unknownRoles_.Add(row_.where + ": unknown role " + Quoted(*text) +
                          (roles.empty() ? "; roles are defined in \"roles\" beside \"admins\"" : ""));
        return;
    }
    Granted& granted = Permissions();
    for (std::size_t p = 0; p < granted.size(); ++p)
        granted[p] = granted[p] || role->second.granted[p];
}

void JsonImportReader::FinishAdmin()
{
    ImportProblems& problems = parsed_.problems;
    const std::size_t before = problems.Count();
    const auto tell = [&](const std::string& what) { problems.Add(row_.order, row_.where + ": " + what); };
    if (!(given_ & kName))
        tell("\"name\" is missing");
    else if (wrong_ & kName)
        tell("\"name\" must be a string");
    if (wrong_ & kId)
        tell("\"id\" must be a string; leave the key out to keep the admin's id");
    if (wrong_ & kPassword)
        tell("\"password\" must be a string");
    if (wrong_ & kPermissions)
        tell("\"permissions\" must be an array of names");
    unknownPermissions_.MoveTo(problems, row_.order);
    if (wrong_ & kRoleNames)
        tell("\"roles\" must be an array of role names");
    unknownRoles_.MoveTo(problems, row_.order);
    for (const std::string& key : unknownKeys_)
        tell("unknown key " + Quoted(key) + "; the keys are name, id, password, permissions and roles");
    if (problems.Count() == before)
        Keep(parsed_, std::move(row_));
}

// The problems of the object at the top, which come before those of any admin.
void JsonImportReader::TellState()
{
    ImportProblems& problems = parsed_.problems;
    for (const std::string& key : topKeys_) {
        if (key != "roles" && key != "admins")
            problems.Add(-1, "unknown key " + Quoted(key) + " at the top; the keys are roles and admins");
    }
    if (rolesNotObject_)
        problems.Add(-1, "\"roles\" must be an object: each role's name, then an array of permission names");
    for (auto& [name, role] : roles_) {
        if (role.named)
            role.problems.MoveTo(problems, -1);
        else
            problems.Add(-1, "role " + Quoted(name) + ": must be an array of permission names");
    }
    if (!adminsGiven_)
        problems.Add(-1, "\"admins\" is missing: the list of admins, as \"admindb export\" writes it");
    else if (adminsNotArray_)
        problems.Add(-1, "\"admins\" must be an array of admins, as \"admindb export\" writes it");
}

ParsedImport JsonImportReader::Finish()
{
    if (state_)
        TellState();
    else if (topScalar_)
        parsed_.problems.Add(-1, "the JSON must be an array of admins, as \"admindb export\" writes it, "
                                 "or an object with \"roles\" and \"admins\"");
    return std::move(parsed_);
}

ParsedImport JsonImportReader::Failure() const
{
    ParsedImport parsed;
    parsed.problems.Add(problemOrder_, problem_);
    return parsed;
}

// The text read by a new reader: scanned in place, or, when the scan leaves it to the library (to
// tell what is wrong with it, or to read a number), by the library.
JsonImportReader Read(std::string_view text, const Roles* rolesAhead = nullptr)
{
    JsonImportReader reader(rolesAhead);
    if (ScanJson(text, reader) != JsonScan::NotRead)
        return reader;
    reader = JsonImportReader(rolesAhead); // forgets what the scan told it
    nlohmann::json::sax_parse(text, &reader);
    return reader;
}

ParsedImport ParseJson(std::string_view text)
{
    JsonImportReader reader = Read(text);
    if (reader.Stopped())
        return reader.Failure();
    if (!reader.RolesCameLate())
        return reader.Finish();
    // Roles defined after the admins that name them: rare enough to read the text once more, which
    // keeps nothing of the admins waiting for them.
    return Read(text, &reader.ReadRoles()).Finish();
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
                                        "; the columns are name, id, password and permissions");
        } else if (columnAt[column] >= 0) {
            parsed.problems.Add(-1, where + ": the column " + Quoted(title) + " appears twice");
        } else {
            columnAt[column] = static_cast<int>(i);
        }
    }
    if (header.fieldCount > header.fields.size())
        parsed.problems.Add(-1, where + ": " + std::to_string(header.fieldCount) +
                                    " columns; an admin list has at most 4");
    if (columnAt[Name] < 0)
        parsed.problems.Add(-1, where + ": the header has no \"name\" column");
    return parsed.problems.Empty();
}

// Blank- or comma-separated permission names into the row; problems are reported per unknown name.
void AddPermissionList(std::string_view list, ImportRow& row, ParsedImport& parsed)
{
    row.permissions.emplace();
    std::size_t pos = 0;
    while ((pos = list.find_first_not_of(kNameSeparators, pos)) != std::string_view::npos) {
        const std::size_t end = std::min(list.find_first_of(kNameSeparators, pos), list.size());
        const std::string problem = AddPermissions(list.substr(pos, end - pos), *row.permissions);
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
    if (columnAt[Id] >= 0)
        row.id = field(Id);
    if (columnAt[Password] >= 0)
        row.password = field(Password);
    if (columnAt[Permissions] >= 0)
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
        parsed.problems.Add(-1, "no header line; the first line names the columns: name,id,password,"
                                "permissions (a column left out keeps what each admin has)");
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
    // Text holds no NUL; the JSON library would take one for the end and read no further.
    if (const std::size_t nul = text.find('\0'); nul != text.npos) {
        ParsedImport parsed;
        const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n') + 1;
        parsed.problems.Add(-1, "line " + std::to_string(line) + ": a NUL byte (byte " +
                                    std::to_string(nul + 1) +
                                    "), which a text file does not hold; is it the right file?");
        return parsed;
    }
    return format == Format::Json ? ParseJson(text) : ParseCsvImport(text);
}

} // namespace cli
