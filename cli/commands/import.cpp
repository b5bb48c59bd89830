#include <algorithm>
#include <optional>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "input.h"
#include "presentation.h"
#include "stored_text.h"

namespace cli {

using admin::AdminRecord;
using admin::AdminTable;
using admin::TextField;

namespace {

struct ImportOptions {
    std::string path; // "-" reads standard input
    std::string format;
    bool dryRun = false;
};

// A row's values as they will be stored.
struct StoredRow {
    std::string name, id;
    std::optional<std::string> password;
};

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
        convert(TextField::Id, row.id, stored.id);
        if (row.password)
            convert(TextField::Password, *row.password, stored.password.emplace());
    }
    if (parsed.admins > admin::MaxAdmins)
        parsed.problems.Add(-1, std::to_string(parsed.admins) + " admins; the list holds at most " +
                                    std::to_string(admin::MaxAdmins));
    return rows;
}

[[noreturn]] void Refuse(const ImportProblems& problems, const std::string& source)
{
    for (const ImportProblem& problem : problems.Kept())
        PrintError(source + ": " + problem.text);
    if (problems.Count() > problems.Kept().size())
        PrintError(source + ": ... and " + std::to_string(problems.Count() - problems.Kept().size()) +
                   " more");
    throw CommandFailure("nothing imported: " + std::to_string(problems.Count()) +
                         (problems.Count() == 1 ? " problem in " : " problems in ") + source);
}

// Why a row without a password, matched to no admin, gets an empty one.
std::string NoPasswordWarning(const std::vector<std::string_view>& currentNames,
                              const std::vector<std::string_view>& importedNames, const std::string& name,
                              const std::string& where, const std::string& file)
{
    const auto inFile = std::count(currentNames.begin(), currentNames.end(), name);
    const auto inImport = std::count(importedNames.begin(), importedNames.end(), name);
    const std::string why =
        inFile == 0  ? "no admin in " + QuotedPath(file) + " has that name"
        : inFile > 1 ? std::to_string(inFile) + " admins in " + QuotedPath(file) + " have that name"
                     : std::to_string(inImport) + " admins in the import have that name";
    return "no password to keep for " + QuotedStored(name) + " (" + where + "): " + why +
           "; its password is empty";
}

// The list the import makes. A continuing admin starts from its old record so that every byte the
// import does not change (a permission byte other than 0 or 1, the password when none is given)
// stays as it was.
std::unique_ptr<AdminTable> ImportedTable(const AdminTable& before, const std::vector<StoredRow>& rows,
                                          const std::vector<std::string_view>& importedNames,
                                          const ParsedImport& parsed, const std::vector<int>& match,
                                          const std::string& file)
{
    const std::vector<std::string_view> currentNames = Names(before);

    auto after = std::make_unique<AdminTable>();
    after->adminCount = static_cast<int>(rows.size());
    for (int j = 0; j < after->adminCount; ++j) {
        const StoredRow& row = rows[static_cast<std::size_t>(j)];
        const ImportRow& imported = parsed.rows[static_cast<std::size_t>(j)];
        const int i = match[static_cast<std::size_t>(j)];
        after->admins[j] = i >= 0 ? before.admins[i] : AdminRecord{};
        SetTextIfDifferent(*after, j, TextField::Name, row.name);
        SetTextIfDifferent(*after, j, TextField::Id, row.id);
        if (row.password)
            SetTextIfDifferent(*after, j, TextField::Password, *row.password);
        else if (i < 0)
            Warn(NoPasswordWarning(currentNames, importedNames, row.name, imported.where, file));
        for (int p = 0; p < admin::PermissionCount; ++p)
            SetPermissionIfDifferent(*after, j, p, imported.permissions[static_cast<std::size_t>(p)]);
    }
    return after;
}

int RunImport(const GlobalOptions& global, const ImportOptions& options, std::string& out)
{
    const std::string source = InputName(options.path);
    ParsedImport parsed = ParseImport(ReadImportInput(options.path), ImportFormat(options));
    const std::vector<StoredRow> rows = StoreRows(parsed);
    if (!parsed.problems.Empty())
        Refuse(parsed.problems, source);

    const LoadedFile file = Open(global, global.file, Access::Write);
    const AdminTable& before = *file.table;
    std::vector<std::string_view> importedNames;
    for (const StoredRow& row : rows)
        importedNames.push_back(row.name);
    const std::vector<int> match = MatchByUniqueName(Names(before), importedNames);
    const auto after = ImportedTable(before, rows, importedNames, parsed, match, global.file);

    const ChangeSummary summary = DescribeChanges(before, *after, match);
    AppendLines(out, summary.lines);
    const std::string tally = summary.Tally();
    if (options.dryRun) {
        out += tally + "; dry run, nothing written\n";
        return 0;
    }
    if (file.Intact() && admin::SerializeAdminFile(before) == admin::SerializeAdminFile(*after)) {
        out += tally + "; nothing written\n";
        return 0;
    }
    Save(file, *after, out);
    out += (summary.Empty() ? std::string("no changes to the list") : tally) + "; written to " +
           QuotedPath(global.file) + "\n";
    return 0;
}

} // namespace

void SetupImport(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import = AddCommand(
        app, "import", "Make the list exactly the one in FILE, in its order, and print what changes");
    import->add_option("FILE", options->path, "What export wrote (\"-\" reads standard input)")
        ->type_name("")
        ->required();
    AddFormatOption(import, options->format,
                    "json or csv (default: csv for a name ending in .csv,\notherwise json)");
    import->add_flag("--dry-run", options->dryRun, "Print what would change and write nothing");
    import->footer(
        "Every row is checked first: lengths, characters, permission names, at most 1000 admins.\n"
        "After any problem, nothing is written. The input may be at most 4 MiB.\n"
        "A row without a password keeps the password of the admin of the same name, when exactly\n"
        "one admin has that name in the file and in the import; the others are named in a warning\n"
        "and get an empty password.\n"
        "\n"
        "Example:\n"
        "  admindb import admins.csv --dry-run");
    OnRun(import, session, options, RunImport);
}

} // namespace cli
