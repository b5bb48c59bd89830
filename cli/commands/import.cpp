#include <algorithm>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "import_list.h"
#include "input.h"
#include "presentation.h"
#include "stored_text.h"
#include "text_codec.h"

namespace cli {

using admin::AdminRecord;
using admin::AdminTable;
using admin::TextField;

namespace {

struct ImportOptions {
    std::string path; // "-" reads standard input
    std::string format;
    bool dryRun = false;
    bool replace = false;             // admins the input does not name are removed
    bool keepUnlisted = false;        // merge: admins the input does not name stay
    std::string passwords = "always"; // or "on-create": a given password only for an admin added
    bool json = false;
};

// A row's values as they will be stored.
struct StoredRow {
    std::string name;
    std::optional<std::string> id, password; // none: as the admin has it
};

// An explicit format wins; otherwise the last four characters decide, so "Admins.CSV" is CSV,
// while "-" and other endings are JSON.
Format ImportFormat(const ImportOptions& options)
{
    if (!options.format.empty())
        return FormatNamed(options.format);
    const std::string& path = options.path;
    std::string suffix = path.substr(path.size() - std::min<std::size_t>(path.size(), 4));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return suffix == ".csv" ? Format::Csv : Format::Json;
}

// Converts every row, adding to the problems each value that cannot be stored.
std::vector<StoredRow> StoreRows(ParsedImport& parsed)
{
    std::vector<StoredRow> rows;
    rows.reserve(parsed.rows.size());
    for (const ImportRow& row : parsed.rows) {
        StoredRow& stored = rows.emplace_back();
        const auto convert = [&](TextField field, const std::string& value, std::string& into) {
            StoredText text = ToStored(field, value);
            if (text.bytes)
                into = std::move(*text.bytes);
            else
                parsed.problems.Add(row.order, row.where + ": " + text.problem);
        };
        convert(TextField::Name, row.name, stored.name);
        if (row.id)
            convert(TextField::Id, *row.id, stored.id.emplace());
        if (row.password)
            convert(TextField::Password, *row.password, stored.password.emplace());
    }
    if (parsed.admins > admin::MaxAdmins)
        parsed.problems.Add(-1, std::to_string(parsed.admins) + " admins; the list holds at most " +
                                    std::to_string(admin::MaxAdmins));
    return rows;
}

[[noreturn]] void Refuse(const ImportProblems& problems, const std::string& source,
                         const std::string& refused = "nothing imported")
{
    for (const ImportProblem& problem : problems.Kept())
        PrintError(source + ": " + problem.text);
    if (problems.Count() > problems.Kept().size())
        PrintError(source + ": ... and " + std::to_string(problems.Count() - problems.Kept().size()) +
                   " more");
    throw CommandFailure(refused + ": " + std::to_string(problems.Count()) +
                         (problems.Count() == 1 ? " problem in " : " problems in ") + source);
}

// Why a row without a password, matched to no admin, gets an empty one.
std::string NoPasswordWarning(const std::vector<std::string_view>& currentNames,
                              const std::vector<std::string_view>& importedNames, const std::string& name,
                              const std::string& where, const std::string& file)
{
    const auto inFile = std::count(currentNames.begin(), currentNames.end(), name);
    const auto inImport = std::count(importedNames.begin(), importedNames.end(), name);
    // The order of the tests matters: once the file has neither none nor several of the name, it
    // has exactly one, and the match can only have failed because the import repeats the name. In
    // a merge only the first case occurs, since an added row is one whose name the file lacks.
    const std::string why =
        inFile == 0  ? "no admin in " + QuotedPath(file) + " has that name"
        : inFile > 1 ? std::to_string(inFile) + " admins in " + QuotedPath(file) + " have that name"
                     : std::to_string(inImport) + " admins in the import have that name";
    return "no password to keep for " + QuotedStored(name) + " (" + where + "): " + why +
           "; its password is empty";
}

// A merge updates admins by name, so each name may be given once.
void RefuseRepeatedNames(const std::vector<StoredRow>& rows, ParsedImport& parsed)
{
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // emplace leaves an existing entry alone, so a name given three times is reported twice,
        // both times pointing at its first row.
        const auto [it, added] = first.emplace(rows[j].name, j);
        if (!added)
            parsed.problems.Add(parsed.rows[j].order,
                                parsed.rows[j].where + ": the name " + QuotedStored(rows[j].name) +
                                    " is given twice (also " + parsed.rows[it->second].where +
                                    "); with --keep-unlisted each admin is named once");
    }
}

// Which admin of the list each record of the new list continues (-1: added) and which row of the
// input gives it its values (-1: it stays as it is).
struct Plan {
    std::vector<int> continues;
    std::vector<int> row;
};

// The list is exactly the input, in its order.
Plan ExactPlan(const std::vector<int>& match)
{
    // match already has the shape of continues. With a list of A, B and an input of B, C it is {1,
    // -1} and row becomes {0, 1}: B keeps its record, C starts empty, and A is gone because no
    // record continues it.
    Plan plan{match, std::vector<int>(match.size())};
    for (std::size_t j = 0; j < match.size(); ++j)
        plan.row[j] = static_cast<int>(j);
    return plan;
}

// The admins of the list stay in their places, those the input names updated; the others are
// appended in the input's order. A name the list holds twice cannot say which admin it means.
Plan MergePlan(const AdminTable& before, const std::vector<std::string_view>& importedNames,
               const ParsedImport& parsed, const std::string& file)
{
    // Each name's first admin and how many have it; the others are looked up only to refuse.
    struct Named {
        int first = 0, count = 0;
    };
    std::unordered_map<std::string_view, Named> byName;
    byName.reserve(static_cast<std::size_t>(before.adminCount));
    for (int i = 0; i < before.adminCount; ++i) {
        // The entry starts at count 0 and the next line raises it, for new and known names alike;
        // first stays at the lowest index. For A, B, A, the entry of A ends as first 0, count 2.
        const auto [it, added] = byName.try_emplace(before.GetText(i, TextField::Name), Named{i, 0});
        ++it->second.count;
    }

    // A list of A, B merged with an input of B, C gives continues {0, 1, -1} and row {-1, 0, 1}: A
    // is untouched, B is updated by row 0 and C is appended from row 1.
    Plan plan;
    plan.continues.resize(static_cast<std::size_t>(before.adminCount));
    plan.row.assign(static_cast<std::size_t>(before.adminCount), -1);
    for (int i = 0; i < before.adminCount; ++i)
        plan.continues[static_cast<std::size_t>(i)] = i;
    // RefuseRepeatedNames has run by now, so no two rows can claim the same admin or append the
    // same name twice.
    for (std::size_t j = 0; j < importedNames.size(); ++j) {
        const auto it = byName.find(importedNames[j]);
        if (it == byName.end()) {
            plan.continues.push_back(-1);
            plan.row.push_back(static_cast<int>(j));
        } else if (it->second.count == 1) {
            plan.row[static_cast<std::size_t>(it->second.first)] = static_cast<int>(j);
        } else {
            std::vector<int> same;
            for (int i = it->second.first; i < before.adminCount; ++i) {
                if (before.GetText(i, TextField::Name) == importedNames[j])
                    same.push_back(i);
            }
            throw CommandFailure(std::to_string(same.size()) + " admins in " + QuotedPath(file) +
                                 " are named " + QuotedStored(importedNames[j]) + " (" + NumberList(same) +
                                 "), so --keep-unlisted cannot tell which one " + parsed.rows[j].where +
                                 " means; rename them first. Nothing was written");
        }
    }
    // Checked on the merged size, since the input alone may be within the limit: with a limit of
    // 1000, 990 admins and 20 new names make 1010. ImportedTable fills its table without a check
    // of its own.
    if (plan.continues.size() > static_cast<std::size_t>(admin::MaxAdmins))
        throw CommandFailure("the list would hold " + std::to_string(plan.continues.size()) +
                             " admins; it holds at most " + std::to_string(admin::MaxAdmins) +
                             ". Nothing was written");
    return plan;
}

// The list the import makes. An admin that continues starts from its old record so that every byte
// the import does not change (a permission byte other than 0 or 1, the password when none is given
// or --passwords on-create keeps it) stays as it was.
std::unique_ptr<AdminTable> ImportedTable(const AdminTable& before, const Plan& plan,
                                          const std::vector<StoredRow>& rows,
                                          const std::vector<std::string_view>& importedNames,
                                          const ParsedImport& parsed, bool passwordsOnCreate,
                                          const std::string& file, bool warn = true)
{
    const std::vector<std::string_view> currentNames = Names(before);
    RepeatedWarning noPassword("admins with no password to keep; their passwords are empty");

    auto after = std::make_unique<AdminTable>();
    after->adminCount = static_cast<int>(plan.continues.size());
    for (int k = 0; k < after->adminCount; ++k) {
        const int i = plan.continues[static_cast<std::size_t>(k)];
        after->admins[k] = i >= 0 ? before.admins[i] : AdminRecord{};
        const int j = plan.row[static_cast<std::size_t>(k)];
        if (j < 0)
            continue;
        const StoredRow& row = rows[static_cast<std::size_t>(j)];
        const ImportRow& imported = parsed.rows[static_cast<std::size_t>(j)];
        SetTextIfDifferent(*after, k, TextField::Name, row.name);
        if (row.id)
            SetTextIfDifferent(*after, k, TextField::Id, *row.id);
        if (row.password && (i < 0 || !passwordsOnCreate))
            SetTextIfDifferent(*after, k, TextField::Password, *row.password);
        else if (!row.password && i < 0 && warn)
            noPassword.Add(NoPasswordWarning(currentNames, importedNames, row.name, imported.where, file));
        if (imported.permissions)
            SetPermissionsIfDifferent(*after, k, *imported.permissions);
    }
    noPassword.Finish();
    return after;
}

// An import removes admins only when told to: a file of one admin is more often meant as one more
// than as the only one.
void RefuseUnaskedRemoval(const AdminTable& before, const Plan& plan, const std::string& source)
{
    std::vector<bool> continues(static_cast<std::size_t>(before.adminCount));
    for (const int i : plan.continues) {
        if (i >= 0)
            continues[static_cast<std::size_t>(i)] = true;
    }
    constexpr int kNamed = 5; // enough to recognise the list; the dry run shows all
    std::string named;
    int removed = 0;
    for (int i = 0; i < before.adminCount; ++i) {
        if (continues[static_cast<std::size_t>(i)])
            continue;
        if (++removed <= kNamed)
            named += (removed > 1 ? ", " : "") + AdminLabel(before, i);
    }
    if (removed == 0)
        return;
    if (removed > kNamed)
        named += " and " + std::to_string(removed - kNamed) + " more";
    throw CommandFailure("the import would remove " + std::to_string(removed) +
                         (removed == 1 ? " admin" : " admins") + " that " + source +
                         " does not list: " + named + "; give --replace to remove " +
                         (removed == 1 ? "it" : "them") + ", or --keep-unlisted to keep " +
                         (removed == 1 ? "it" : "them") + ". Nothing was written");
}

// One admin per line: short enough to read, and a changed admin is a changed line.
std::string ListText(const AdminTable& table)
{
    if (table.adminCount == 0)
        return "[]";
    std::string out = "[\n";
    for (int i = 0; i < table.adminCount; ++i) {
        out += "    " + AdminJsonLine(table, i, {true, true, false, true});
        out += i + 1 < table.adminCount ? ",\n" : "\n";
    }
    return out + "  ]";
}

// The result for a program: what changed, by name, and both lists without their passwords (added
// by ResultText). Every key is always there.
nlohmann::ordered_json ResultJson(const ChangeSummary& summary, const AdminTable& before,
                                  const AdminTable& after, bool changed, bool dryRun)
{
    nlohmann::ordered_json result;
    result["changed"] = changed;
    result["dry_run"] = dryRun;
    result["added"] = admin::StoredNamesJson(summary.addedNames);
    result["removed"] = admin::StoredNamesJson(summary.removedNames);
    nlohmann::ordered_json modified = nlohmann::ordered_json::array();
    for (const AdminChange& change : summary.changes) {
        nlohmann::ordered_json& admin = modified.emplace_back();
        admin["name"] = admin::DecodeToUtf8(after.GetText(change.after, TextField::Name));
        admin["fields"] = change.fields;
        admin["id"] = nullptr;
        if (std::find(change.fields.begin(), change.fields.end(), "id") != change.fields.end())
            admin["id"] = {{"before", admin::DecodeToUtf8(before.GetText(change.before, TextField::Id))},
                           {"after", admin::DecodeToUtf8(after.GetText(change.after, TextField::Id))}};
        admin["granted"] = change.granted;
        admin["revoked"] = change.revoked;
    }
    result["modified"] = std::move(modified);
    result["order_changed"] = summary.reordered;
    return result;
}

// One key per line, and the lists of admins one admin per line.
std::string ResultText(const nlohmann::ordered_json& result, const AdminTable& before,
                       const AdminTable& after, bool changed)
{
    std::string out = "{\n";
    for (const auto& [key, value] : result.items()) {
        out += "  " + JsonText(key) + ": ";
        // Among the keys of ResultJson this fits "modified" alone, and only when it is not empty;
        // lists of names and an empty list stay on one line.
        if (value.is_array() && !value.empty() && value.front().is_object()) {
            out += "[\n";
            for (std::size_t k = 0; k < value.size(); ++k)
                out += "    " + JsonText(value[k]) + (k + 1 < value.size() ? ",\n" : "\n");
            out += "  ]";
        } else {
            out += JsonText(value);
        }
        // The comma is right after the last key too, because "before" and "after" follow.
        out += ",\n";
    }
    const std::string beforeText = ListText(before);
    // The same bytes make the same list: written twice, built once.
    out += "  \"before\": " + beforeText + ",\n";
    out += "  \"after\": " + (changed ? ListText(after) : beforeText) + "\n";
    return out + "}\n";
}

int RunImport(const GlobalOptions& global, const ImportOptions& options, std::string& out)
{
    if (options.replace && options.keepUnlisted)
        throw UsageFailure("import: --replace removes the admins FILE does not list and --keep-unlisted "
                           "keeps them; give one");
    const std::string source = InputName(options.path);
    ParsedImport parsed = ParseImport(ReadImportInput(options.path), ImportFormat(options));
    const std::vector<StoredRow> rows = StoreRows(parsed);
    if (options.keepUnlisted && parsed.problems.Empty())
        RefuseRepeatedNames(rows, parsed);
    if (!parsed.problems.Empty())
        Refuse(parsed.problems, source);

    const LoadedFile file = Open(global, global.file, Access::Write);
    const AdminTable& before = *file.table;
    std::vector<std::string_view> importedNames;
    importedNames.reserve(rows.size());
    for (const StoredRow& row : rows)
        importedNames.push_back(row.name);
    const Plan plan = options.keepUnlisted ? MergePlan(before, importedNames, parsed, global.file)
                                           : ExactPlan(MatchByUniqueName(Names(before), importedNames));
    if (!options.replace && !options.keepUnlisted)
        RefuseUnaskedRemoval(before, plan, source);
    const auto after = ImportedTable(before, plan, rows, importedNames, parsed,
                                     options.passwords == "on-create", global.file);

    // The same bytes are no change, however the admins were matched: nothing is written, and no
    // version is kept.
    const bool unchanged = file.Intact() && admin::SameFileBytes(before, *after);
    const ChangeSummary summary =
        unchanged ? ChangeSummary{} : DescribeChanges(before, *after, plan.continues);
    if (options.json) {
        std::string note;
        if (!unchanged && !options.dryRun)
            Save(file, *after, note, plan.continues);
        if (!note.empty()) // the damaged file kept beside the new one: said apart from the result
            PrintError(note.substr(0, note.size() - 1));
        out += ResultText(ResultJson(summary, before, *after, !unchanged, options.dryRun), before, *after,
                          !unchanged);
        return 0;
    }

    AppendLines(out, summary.lines);
    const std::string tally = summary.Tally();
    if (options.dryRun) {
        out += tally + "; dry run, nothing written\n";
        return 0;
    }
    if (unchanged) {
        out += tally + "; nothing written\n";
        return 0;
    }
    Save(file, *after, out, plan.continues);
    out += (summary.Empty() ? std::string("no changes to the list") : tally) + "; written to " +
           QuotedPath(global.file) + "\n";
    return 0;
}

} // namespace

ImportedList ListFromImport(const AdminTable& before, const std::string& file, std::string_view text,
                            Format format, const std::string& source, const std::string& refused)
{
    ParsedImport parsed = ParseImport(text, format);
    const std::vector<StoredRow> rows = StoreRows(parsed);
    if (!parsed.problems.Empty())
        Refuse(parsed.problems, source, refused);
    std::vector<std::string_view> importedNames;
    importedNames.reserve(rows.size());
    for (const StoredRow& row : rows)
        importedNames.push_back(row.name);
    const Plan plan = ExactPlan(MatchByUniqueName(Names(before), importedNames));
    // What a row without a password gets is said by the summary ("no password").
    return {ImportedTable(before, plan, rows, importedNames, parsed, false, file, false), plan.continues};
}

void SetupImport(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import = AddCommand(
        app, "import", "Make the list the one in FILE, or merge FILE into it, and print what changes");
    import
        ->add_option("FILE", options->path,
                     "What export wrote, or a desired state with roles (\"-\" reads\n"
                     "standard input)")
        ->type_name("")
        ->required();
    AddFormatOption(import, options->format,
                    "json or csv (default: csv for a name ending in .csv,\notherwise json)");
    import->add_flag("--dry-run", options->dryRun, "Print what would change and write nothing");
    import->add_flag("--replace", options->replace,
                     "Remove the admins FILE does not name: the list becomes FILE,\nin its order");
    import->add_flag("--keep-unlisted", options->keepUnlisted,
                     "Leave the admins FILE does not name as they are (merge)");
    const CLI::Validator when(
        [](std::string& value) {
            return value == "always" || value == "on-create"
                       ? std::string()
                       : "unknown value " + Quoted(value) + "; give always or on-create";
        },
        "WHEN");
    import
        ->add_option("--passwords", options->passwords,
                     "always: a password in FILE is set; on-create: only for an admin\nadded")
        ->type_name("WHEN")
        ->check(when)
        ->capture_default_str();
    AddJsonFlag(import, options->json, "Print the result as one JSON object");
    AddReasonOption(import, session.global.reason);
    import->footer(
        "An import that would remove admins needs --replace (or --keep-unlisted to keep them);\n"
        "without either it is refused and names them.\n"
        "Every row is checked first: lengths, characters, permission names, roles, at most 1000\n"
        "admins. After any problem, nothing is written. The input may be at most 4 MiB.\n"
        "A row changes only what it gives: without an id, a password or permissions (in CSV, without\n"
        "the column) the admin keeps its own, and an admin added gets them empty. Passwords are\n"
        "kept for an admin whose name is once in the file and once in the import; the others are\n"
        "named in a warning and get an empty password.\n"
        "JSON may also be a desired state: {\"roles\": {\"mod\": [\"kick\", \"mute\"]}, \"admins\":\n"
        "[{\"name\": \"bob\", \"id\": \"B-1\", \"roles\": [\"mod\"], \"permissions\": []}]}; an admin gets "
        "its\n"
        "own permissions and those of its roles. Applying the same state again writes nothing.\n"
        "\n"
        "Example:\n"
        "  admindb import admins.csv --dry-run");
    OnRun(import, session, options, RunImport);
}

} // namespace cli
