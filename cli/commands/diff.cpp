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
    const LoadedFile other = Open(global, options.other, Access::Read, true);
    const std::vector<int> match = MatchByUniqueName(Names(*mine.table), Names(*other.table));
    const ChangeSummary summary = DescribeChanges(*mine.table, *other.table, match);
    AppendLines(out, summary.lines);
    out += summary.Empty() ? "no differences\n" : summary.Tally() + "\n";
    return 0;
}

} // namespace

void SetupDiff(CLI::App& app, Session& session)
{
    auto options = std::make_shared<DiffOptions>();
    CLI::App* diff = AddCommand(app, "diff", "What would change if the list became OTHER_FILE's");
    diff->add_option("OTHER_FILE", options->other, "Another admin file (\"-\" reads standard input)")
        ->type_name("")
        ->required();
    OnRun(diff, session, options, RunDiff);
}

} // namespace cli
