#include "admin_access.h"

#include <chrono>
#include <filesystem>
#include <map>

#include "cli_error.h"
#include "input.h"
#include "presentation.h"
#include "write_log.h"

namespace cli {

using admin::AdminTable;
using admin::LoadReport;
using admin::LoadStatus;
using admin::MaxAdmins;
using admin::PermissionNames;
using admin::Problem;
using admin::TextField;

namespace {

// "it ends inside record #3 ...; 2 text fields have no terminating zero byte"
std::string DamageSummary(const LoadReport& report)
{
    std::string out;
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
    for (const admin::Finding& f : report.findings) {
        // Unterminated texts are left out here and added below as one count, since a file may have
        // a great many of them.
        if (admin::IsDamage(f.problem) && f.problem != admin::Problem::UnterminatedText)
            add(admin::DescribeDamage(report, f));
    }
    if (const int unterminated = report.Count(admin::Problem::UnterminatedText); unterminated > 0)
        add(std::to_string(unterminated) + " text field" + (unterminated == 1 ? " has" : "s have") +
            " no terminating zero byte");
    return out;
}

// How a user who may not write something (the file, its folder) still can; `whose` owns it.
std::string HowToWrite(const std::string& whose)
{
    return "run admindb as " + whose +
           " owner or with sudo, or have its owner let a group you are in write it";
}

// Why the writers' turn could not be taken. Where this user may not write the file, that is what
// to tell, and who may: the turn file beside it is no business of the user's.
std::string NoTurn(const std::string& path, const admin::WriteCheck& turn)
{
    if (turn.denied)
        return "you may not write " + QuotedPath(path) + " (" + turn.access + "); " + HowToWrite("its");
    return "cannot take the writers' turn for " + QuotedPath(path) + " (" + Visible(turn.reason) + ")";
}

// Takes the writers' turn, so that no other writer changes the file between this command's load
// and its save.
void TakeTurn(const GlobalOptions& global, LoadedFile& file)
{
    const admin::WriteCheck turn = file.document->TakeTurn(std::chrono::seconds(global.waitSeconds));
    if (turn.decision == admin::WriteDecision::Busy)
        throw CommandFailure(QuotedPath(file.path) + " is busy: another program kept writing it for " +
                             std::to_string(global.waitSeconds) +
                             " s; nothing was written (--wait sets the time)");
    if (!turn)
        throw CommandFailure(NoTurn(file.path, turn) + "; nothing was written");
}

// Open has taken the turn and refused what may not be written, so nothing should stand in the way
// of a save; should something, it is said as a failed write.
std::string Refusal(const std::string& path, const admin::WriteCheck& check)
{
    switch (check.decision) {
    case admin::WriteDecision::MayWrite: break;
    case admin::WriteDecision::Unreadable: return "it could not be read (" + check.reason + ")";
    case admin::WriteDecision::Busy: return "another program is writing it; try again in a moment";
    case admin::WriteDecision::NoTurn: return NoTurn(path, check);
    case admin::WriteDecision::ChangedByAnother: return "another program has changed it since it was read";
    }
    return {};
}

// What a save's outcome means to the command: a failure with the file as it was, or the damaged
// file kept beside the new one. True when the file it replaced was kept as a version.
bool Saved(const LoadedFile& file, const admin::SaveOutcome& outcome, std::string& out)
{
    const std::string unchanged =
        file.document->Report().status == LoadStatus::NoFile ? "nothing was written" : "it is unchanged";
    if (!outcome.check)
        throw CommandFailure("could not write " + QuotedPath(file.path) + ": " +
                             Refusal(file.path, outcome.check) + "; " + unchanged);
    const admin::SaveResult& result = outcome.result;
    if (!result.folderAccess.empty())
        throw CommandFailure("could not write " + QuotedPath(file.path) + ": you may not write its folder (" +
                             result.folderAccess + "), so " + admin::DescribeSaveFailure(result) + "; " +
                             HowToWrite("the folder's") + "; " + unchanged);
    if (!result)
        throw CommandFailure("could not write " + QuotedPath(file.path) + ": " +
                             admin::DescribeSaveFailure(result) + "; " + unchanged);
    if (!result.keptCopy.empty())
        out += "kept the damaged file as " + QuotedPath(result.keptCopy) + "\n";
    if (!result.logFailure.empty())
        Warn("the write is not in the write log " +
             QuotedPath(admin::fs::Join(admin::HistoryFolderOf(file.path), admin::WriteLogName)) + ": " +
             Visible(result.logFailure));
    return !result.version.empty();
}

// Relies on the history, command and reason that Open fills in only when the access allows
// writing. The command "set" is recorded as "admindb set".
admin::WriteOptions WriteOptionsOf(const LoadedFile& file)
{
    admin::WriteOptions options;
    options.history = file.history;
    options.origin = admin::WriteOrigin{"admindb", "admindb " + file.command, file.reason};
    return options;
}

// These two problems name an earlier record in firstRecord, by which CheckFile groups them.
bool IsDuplicate(const admin::Finding& finding)
{
    return finding.problem == Problem::DuplicateName || finding.problem == Problem::DuplicateId;
}

// One sentence per warning; damage is worded by the library, the same for every reader.
std::string CheckMessage(const LoadReport& report, const admin::Finding& finding, const AdminTable& table,
                         const std::vector<int>& sameValue)
{
    switch (finding.problem) {
    case Problem::PermissionByte:
        return Number(finding.record) + ": permission " + std::string(PermissionNames[finding.permission]) +
               " is stored as " + std::to_string(finding.value) +
               "; only 0 and 1 are written (it counts as granted)";
    case Problem::EmptyName: return Number(finding.record) + ": the name is empty";
    case Problem::DuplicateName:
    case Problem::DuplicateId: {
        const bool name = finding.problem == Problem::DuplicateName;
        const std::string value =
            QuotedStored(table.GetText(finding.firstRecord, name ? TextField::Name : TextField::Id));
        // sameValue holds only the later records, so the first one is put in front to make the
        // count and the list complete.
        std::vector<int> records{finding.firstRecord};
        records.insert(records.end(), sameValue.begin(), sameValue.end());
        // A file of copies would otherwise print a thousand numbers.
        constexpr std::size_t listed = 10;
        std::string message = std::string(name ? "the name " : "the id ") + value + " is used by " +
                              std::to_string(records.size()) + " admins: ";
        // Up to ten numbers are printed in full. With 1000 admins of one name the message lists
        // the first ten and ends in "and 990 more".
        if (records.size() <= listed)
            return message + NumberList(records);
        return message + NumberList({records.begin(), records.begin() + listed}) + " and " +
               std::to_string(records.size() - listed) + " more";
    }
    default: return admin::DescribeDamage(report, finding);
    }
}

// Why the path cannot name a file at all: its folder does not exist. A missing file means an empty
// list, but a mistyped folder would look the same, so it is refused. Empty when the folder is there.
std::string MissingFolder(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
    // A bare name such as "admindb" has no folder part and means the current directory. "-" ends
    // here too, so CheckFile may pass it without a special case.
    if (folder.empty())
        return {};
    std::error_code missing; // only "no such file" counts: a folder that cannot be searched is there
    if (std::filesystem::status(folder, missing).type() != std::filesystem::file_type::not_found ||
        missing != std::errc::no_such_file_or_directory)
        return {};
    return "cannot read " + QuotedPath(path) + ": the folder " + QuotedPath(folder.u8string()) +
           " does not exist";
}

// An admin file given as standard input ("-") or a pipe: read whole, within a bound, then parsed
// the same way as a file.
std::string ReadStream(const std::string& path)
{
    return ReadInput(path, kMaxStreamedAdminFile, "an admin file is at most 98004 bytes");
}

// The pointer leads into the string, which must outlive its use; both callers keep the string in a
// local until parsing is done.
const unsigned char* BytesOf(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// For CheckFile, which chooses the load options itself; Open parses a stream into its document
// instead.
LoadReport LoadStream(const std::string& path, AdminTable& table, const admin::LoadOptions& options)
{
    const std::string bytes = ReadStream(path);
    return admin::ParseAdminFile(BytesOf(bytes), bytes.size(), table, options);
}

} // namespace

admin::HistorySetting HistoryOf(const GlobalOptions& global)
{
    // A number given on the command line wins, and the environment is then not looked at. A bad
    // setting in the environment only causes a warning, because `keep` still holds a number to go
    // on with.
    if (global.keepVersions.empty()) {
        admin::HistorySetting setting = admin::HistorySetting::FromEnvironment();
        if (!setting.problem.empty())
            Warn(setting.problem + "; keeping the last " + std::to_string(setting.keep) + " versions");
        return setting;
    }
    admin::HistorySetting setting;
    // Text that Parse does not accept gives DefaultKeptVersions.
    setting.keep = admin::HistorySetting::Parse(global.keepVersions).value_or(admin::DefaultKeptVersions);
    return setting;
}

LoadedFile Open(const GlobalOptions& global, const std::string& path, Access access)
{
    LoadedFile file{path, std::make_unique<admin::AdminDocument>(path), nullptr, {}, {}, {}};
    // The admin file itself is read as a stream only for "-": a FIFO left where it should be (with
    // no writer) must not hang a cron job. Another file named on the command line may be a pipe.
    if (path == "-") {
        if (access != Access::Read)
            throw CommandFailure(InputName(path) + " cannot be written back; name the admin file itself");
        const std::string bytes = ReadStream(path);
        file.document->Parse(BytesOf(bytes), bytes.size());
    } else {
        if (const std::string problem = MissingFolder(path); !problem.empty())
            throw CommandFailure(problem);
        if (access != Access::Read && admin::InHistoryFolder(path))
            throw UsageFailure(QuotedPath(path) +
                               " is in a history folder: it is a kept version, never a file to change; "
                               "read it with --at @N, bring it back with restore @N");
        if (access != Access::Read) {
            TakeTurn(global, file);
            file.history = HistoryOf(global);
            file.command = global.command;
            file.reason = global.reason;
        }
        file.document->Load();
    }
    file.table = std::make_unique<AdminTable>(file.document->Table());
    const LoadReport& report = file.document->Report();
    switch (report.status) {
    case LoadStatus::Unreadable:
    case LoadStatus::NotRegular:
        throw CommandFailure("cannot read " + QuotedPath(path) + ": " + report.error);
    case LoadStatus::NoFile:
        if (access == Access::Read)
            Warn("there is no file " + QuotedPath(path) + "; the list is empty");
        return file;
    case LoadStatus::Loaded: break;
    }
    if (!report.Damaged() || access == Access::Replace)
        return file;

    const std::string damage = InputName(path) + " is damaged: " + DamageSummary(report);
    if (access == Access::Read)
        Warn(damage + "; showing what can be read. \"admindb check\" lists every problem");
    else if (global.repair)
        Warn(damage + "; --repair: writing back what can be read, and keeping the damaged file beside it");
    else
        throw CommandFailure(damage + "; nothing was written. \"admindb check\" lists every problem; "
                                      "--repair writes back what can be read");
    return file;
}

std::unique_ptr<AdminTable> ParseOtherFile(const std::string& path, const std::string& bytes)
{
    auto table = std::make_unique<AdminTable>();
    const LoadReport report = admin::ParseAdminFile(BytesOf(bytes), bytes.size(), *table, {});
    if (report.status != LoadStatus::Loaded)
        throw CommandFailure("cannot read " + InputName(path) + ": " + report.error);
    if (report.Damaged())
        throw CommandFailure(
            InputName(path) + " is damaged: " + DamageSummary(report) +
            "; nothing was compared (\"admindb --file OTHER_FILE check\" lists every problem)");
    return table;
}

// The table has to be in the document before its Save runs. `continues` goes with it, and whether
// a version was kept is not passed on to the caller.
void Save(const LoadedFile& file, const AdminTable& table, std::string& out, std::vector<int> continues)
{
    file.document->Replace(table, std::move(continues));
    Saved(file, file.document->Save(WriteOptionsOf(file)), out);
}

// Writes the given bytes as they are, without going through the document's table. True means that
// the file replaced was kept as a version.
bool SaveBytes(const LoadedFile& file, const std::vector<unsigned char>& bytes, std::string& out,
               const admin::Version* version)
{
    admin::WriteOptions options = WriteOptionsOf(file);
    // Points into the caller's version, which must stay alive for the whole call; null means that
    // this is not a restore.
    options.restoring = version ? &version->info : nullptr;
    return Saved(file, file.document->SaveBytes(bytes, options), out);
}

// A malformed reference is a usage error, while a well-formed number with no version behind it is
// a failure that OpenVersion reports.
int VersionNumber(const std::string& ref)
{
    const std::optional<int> number = admin::ParseVersionNumber(ref);
    if (!number)
        throw UsageFailure(Quoted(ref) + " is not a version: give @1 for the one before the last write, "
                                         "@2 for the one before that, ...");
    return *number;
}

std::string HistoryFailure(const admin::History& history)
{
    return "cannot read the history " + QuotedPath(history.folder) + ": " + Visible(history.error);
}

LoadedVersion OpenVersion(const GlobalOptions& global, const std::string& ref)
{
    // Parsed first, so that a mistyped reference is reported without reading the history.
    const int number = VersionNumber(ref);
    const admin::History history = admin::ReadHistory(global.file);
    if (!history.error.empty())
        throw CommandFailure(HistoryFailure(history));
    const admin::Version* version = admin::FindVersion(history, number);
    if (!version)
        throw CommandFailure("there is no version " + ref + " of " + QuotedPath(global.file) +
                             ": its history holds " + std::to_string(history.versions.size()) +
                             (history.versions.size() == 1 ? " version" : " versions") +
                             " (see \"admindb history\")");
    // Filled from *version while `history`, a local of this function, is still alive.
    LoadedVersion loaded{*version, std::make_unique<AdminTable>(), {}};
    loaded.report = admin::LoadVersion(*version, *loaded.table);
    // No turn is taken here, so a writer may prune the version between the listing and this load;
    // a file that has gone is reported like one that cannot be read.
    if (loaded.report.status != LoadStatus::Loaded)
        throw CommandFailure("cannot read version " + ref + " (" + QuotedPath(version->path) +
                             "): " + loaded.report.error);
    if (loaded.report.Damaged())
        Warn("version " + ref + " is damaged: " + DamageSummary(loaded.report) +
             "; showing what can be read");
    return loaded;
}

// When the file cannot be read, `failure` says why and `read` stays false; the counts and problems
// mean something only once `read` is true.
FileCheck CheckFile(const std::string& path)
{
    FileCheck check;
    check.failure = MissingFolder(path);
    if (!check.failure.empty())
        return check;
    // The table is needed beyond the load, because the message about a duplicate quotes the shared
    // name or id from it.
    const auto table = std::make_unique<AdminTable>();
    admin::LoadOptions options;
    options.examine = admin::Examine::Everything;
    const bool stream = path == "-";
    LoadReport report;
    try {
        report = stream ? LoadStream(path, *table, options) : admin::LoadAdminFile(*table, path, options);
    } catch (const CommandFailure& e) {
        check.failure = e.what();
        return check;
    }
    // A missing file is a failure here, unlike in Open, since there is nothing to check.
    if (report.status != LoadStatus::Loaded) {
        check.failure = "cannot read " + QuotedPath(path) + ": " + report.error;
        return check;
    }
    check.read = true;

    // Later records with the same name or id as an earlier one, so that each value is told once.
    std::map<std::pair<Problem, int>, std::vector<int>> groups;
    // If records 3, 7 and 9 share a name, the findings for 7 and 9 both have firstRecord 3 and
    // form the group {7, 9}. Names and ids are grouped apart, because the problem is part of the
    // key.
    for (const admin::Finding& f : report.findings) {
        if (IsDuplicate(f))
            groups[{f.problem, f.firstRecord}].push_back(f.record);
    }
    check.size = report.fileSize;
    check.count = report.declaredCount;
    // Adds one problem and raises the matching counter, so the counts cannot drift from the list.
    // An index of -1 marks a problem that belongs to no record.
    const auto tell = [&check](bool error, int index, std::string message) {
        CheckProblem& problem = check.problems.emplace_back();
        problem.error = error;
        ++(error ? check.errors : check.warnings);
        problem.index = index;
        problem.message = std::move(message);
    };
    const std::vector<int> none;
    for (const admin::Finding& f : report.findings) {
        // `at` cannot fail, because the loop above has put every duplicate finding into a group.
        const std::vector<int>& same = IsDuplicate(f) ? groups.at({f.problem, f.firstRecord}) : none;
        // Only the first finding of a group is told. With {7, 9} the one for 7 gives the message,
        // placed at record 3 and naming all three, and the one for 9 is skipped.
        if (IsDuplicate(f) && same.front() != f.record)
            continue;
        tell(admin::IsDamage(f.problem), IsDuplicate(f) ? f.firstRecord : f.record,
             CheckMessage(report, f, *table, same));
    }
    // What interrupted writers left beside the file.
    const admin::Leftovers leftovers = stream ? admin::Leftovers{} : admin::FindLeftovers(path);
    // A stream has no folder to search and arrives here with empty leftovers. A folder that cannot
    // be listed is only a warning, since the file itself was read.
    if (!leftovers.error.empty())
        tell(false, -1,
             "the folder of " + QuotedPath(path) + " cannot be listed (" + Visible(leftovers.error) +
                 "), so what an interrupted write may have left beside it cannot be looked for");
    // An error and not a warning, because it blocks every later write until someone removes the
    // copy.
    for (const std::string& copy : leftovers.interruptedCopies)
        tell(true, -1,
             "an interrupted write left the previous content of the file in " + QuotedPath(copy) +
                 "; compare the two, keep the right one and remove the copy (until then nothing writes the "
                 "file)");
    for (const std::string& temp : leftovers.temporaries)
        tell(false, -1,
             "a temporary file left by an interrupted write: " + QuotedPath(temp) +
                 " (the next write removes it)");
    // Taken after the last problem is told. An interrupted copy beside the file counts as well, so
    // a file whose own bytes are in order can still be marked damaged; warnings alone never do
    // that.
    check.damaged = check.errors > 0;
    return check;
}

} // namespace cli
