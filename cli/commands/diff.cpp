/*
 * Compares the admin file with another file or a kept version and prints what would change if the
 * first took over the other's list. SetupDiff binds the argument to shared options, and RunDiff
 * does the work: it loads both lists, pairs their admins by name and appends the change lines and
 * a closing tally. Both sides are opened for reading and nothing is saved.
 */
#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"

namespace cli {

namespace {

struct DiffOptions {
    std::string other;
};

int RunDiff(const GlobalOptions& global, const DiffOptions& options, std::string& out)
{
    if (global.file == "-" && options.other == "-")
        throw UsageFailure("diff: standard input can be only one of the two files");
    const LoadedFile mine = Open(global, global.file, Access::Read);
    // "@N" is a kept version of the file: what restoring it would change.
    LoadedFile otherFile;
    LoadedVersion version;
    if (options.other.rfind('@', 0) == 0)
        version = OpenVersion(global, options.other);
    else
        otherFile = Open(global, options.other, Access::Read, true);
    // One of the two holders was filled above; both live to the end of the function, so the
    // reference stays valid.
    const admin::AdminTable& other = version.table ? *version.table : *otherFile.table;
    const std::vector<int> match = MatchByUniqueName(Names(*mine.table), Names(other));
    const ChangeSummary summary = DescribeChanges(*mine.table, other, match);
    AppendLines(out, summary.lines);
    out += summary.Empty() ? "no differences\n" : summary.Tally() + "\n";
    return 0;
}

} // namespace

void SetupDiff(CLI::App& app, Session& session)
{
    auto options = std::make_shared<DiffOptions>();
    CLI::App* diff = AddCommand(app, "diff", "What would change if the list became OTHER_FILE's");
    diff->add_option("OTHER_FILE", options->other,
                     "Another admin file (\"-\" reads standard input), or @N: a kept version (see history)")
        ->type_name("")
        ->required();
    diff->footer("Examples:\n  admindb diff /backup/admindb\n  admindb diff @1");
    OnRun(diff, session, options, RunDiff);
}

} // namespace cli
