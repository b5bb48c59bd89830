/*
 * Deletes one admin from the file and reports what changed. The table is edited in place, so a
 * copy taken beforehand serves as the old side of the comparison, and the change lines are printed
 * only after Save returns.
 */
#include "admin_access.h"
#include "changes.h"
#include "commands.h"
#include "editing.h"

namespace cli {

namespace {

struct RemoveOptions {
    std::string admin;
};

int RunRemove(const GlobalOptions& global, const RemoveOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Write);
    admin::AdminTable& table = *file.table;
    const int index = ResolveAdmin(table, options.admin);
    const auto before = CopyOf(table);
    table.Remove(index);

    // Maps each remaining position to the one it had before the removal, since later admins moved
    // up. Removing index 1 of four leaves continues = {0, 2, 3}.
    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j < index ? j : j + 1;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    Save(file, table, out, continues);
    AppendLines(out, summary.lines);
    return 0;
}

} // namespace

void SetupRemove(CLI::App& app, Session& session)
{
    auto options = std::make_shared<RemoveOptions>();
    CLI::App* remove = AddCommand(app, "remove", "Remove an admin; the ones after it move up one number");
    AddAdminArgument(remove, options->admin);
    AddReasonOption(remove, session.global.reason);
    remove->footer("Example:\n  admindb remove bob");
    OnRun(remove, session, options, RunRemove);
}

} // namespace cli
