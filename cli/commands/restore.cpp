/*
 * Puts an earlier version of the admin file back, with undo as the same operation fixed on @1.
 * Both commands run RunRestore, each with its own options. The version is used in two forms: its
 * table to describe the differences, its raw bytes to compare and write. Saving comes last, so the
 * early returns and read failures leave the file as it was.
 */
#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "presentation.h"

namespace cli {

namespace {

struct RestoreOptions {
    // The restore command requires a VERSION, which replaces this default; undo has no such option
    // and relies on it.
    std::string version = "@1";
    bool dryRun = false;
};

// Makes the file exactly the version, byte for byte. The file it replaces is kept like any other,
// so a restore can itself be undone.
int RunRestore(const GlobalOptions& global, const RestoreOptions& options, std::string& out)
{
    VersionNumber(options.version); // a mistyped version is told at once, not after the writers' turn
    // Opened before the version is looked up: @N counts back from the last write, so a write in
    // between would make @1 mean another version.
    const LoadedFile file = Open(global, global.file, Access::Replace);
    const LoadedVersion version = OpenVersion(global, options.version);
    std::vector<unsigned char> bytes;
    std::string error;
    if (!admin::ReadVersionBytes(version.version, bytes, error))
        throw CommandFailure("cannot read version " + options.version + ": " + error);

    // The current file goes first and the version second, so the summary describes what the
    // restore does to the file.
    const ChangeSummary summary = DescribeChanges(
        *file.table, *version.table, MatchByUniqueName(Names(*file.table), Names(*version.table)));
    AppendLines(out, summary.lines);
    const std::string when = "the file as it was before the write of " + version.version.when.utc + " UTC";
    // Writing the same bytes again would keep a version that nothing can be undone to.
    if (file.document->Holds(bytes)) {
        // Equal bytes decide this, not an empty summary: a file that differs only in its bytes is
        // still restored.
        out += "nothing to restore: the file already is " + options.version + ", " + when +
               "; nothing was written\n";
        return 0;
    }
    if (options.dryRun) {
        out += "--dry-run: would restore " + options.version + ", " + when + " (" + summary.Tally() +
               "); nothing was written\n";
        return 0;
    }
    // The result decides whether the message below offers undo.
    const bool kept = SaveBytes(file, bytes, out, &version.version);
    out += "restored " + options.version + ", " + when + " (" + summary.Tally() + ")";
    out += kept ? "; \"admindb undo\" goes back\n" : "\n";
    return 0;
}

} // namespace

void SetupRestore(CLI::App& app, Session& session)
{
    auto options = std::make_shared<RestoreOptions>();
    CLI::App* restore = AddCommand(app, "restore", "Make the file exactly version @N of its history again");
    restore
        ->add_option("VERSION", options->version,
                     "@1 (the file before the last write), @2, ... (see history)")
        ->type_name("@N")
        ->required();
    restore->add_flag("--dry-run", options->dryRun, "Show what would change, and write nothing");
    AddReasonOption(restore, session.global.reason);
    restore->footer("The file it replaces is kept as a version too, so a restore can be undone.\n"
                    "\n"
                    "Example:\n"
                    "  admindb restore @3 --dry-run");
    OnRun(restore, session, options, RunRestore);

    // A separate object, so nothing parsed for restore reaches undo and its version stays @1.
    auto undoOptions = std::make_shared<RestoreOptions>();
    CLI::App* undo = AddCommand(app, "undo", "Undo the last write: restore @1");
    undo->add_flag("--dry-run", undoOptions->dryRun, "Show what would change, and write nothing");
    AddReasonOption(undo, session.global.reason);
    // If the file is B and @1 is A, undo writes A and keeps B as the new @1, which a second undo
    // brings back.
    undo->footer("Run it again to undo the undo.\n"
                 "\n"
                 "Example:\n"
                 "  admindb undo --dry-run");
    OnRun(undo, session, undoOptions, RunRestore);
}

} // namespace cli
