#include "write_log.h"

#include "file_access.h"
#include "history.h"
#include "temporary_file.h"

namespace admin {

namespace {

std::string OpenProblem(const fs::FileInfo& info, const fs::Failure& failure)
{
    switch (info.kind) {
    case fs::Kind::Link: return "it is a symbolic link, which is never followed";
    case fs::Kind::Directory:
    case fs::Kind::Other: return "it is not a regular file";
    default: return failure.reason.empty() ? "it cannot be opened" : failure.reason;
    }
}

// The newest whole lines of the log's [from, size) that fit in `budget` bytes, ending with a line
// feed (nothing when none fits).
bool NewestLines(fs::File& log, std::uint64_t size, std::uint64_t budget, std::string& kept,
                 fs::Failure& failure)
{
    const std::uint64_t from = size > budget ? size - budget : 0;
    kept.resize(static_cast<std::size_t>(size - from));
    const std::optional<std::size_t> got = log.ReadUpToAt(from, kept.data(), kept.size(), failure);
    if (!got)
        return false;
    kept.resize(*got);
    if (from > 0) { // the first line may have begun before `from`
        const std::size_t end = kept.find('\n');
        kept.erase(0, end == std::string::npos ? kept.size() : end + 1);
    }
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';
    return true;
}

// The log rewritten with its newest entries and the new line. A copy takes its place in one step (a
// reader sees the old log or the new one, and a failure leaves the old one and no temporary file)
// where the copy can have the log's owner, group, bits and ACL; otherwise the log is shortened in
// place, so that it stays open to the file's other writers as it was.
bool Rewrite(const fs::Folder& folder, fs::File& log, std::uint64_t size, const std::string& line,
             std::string& problem)
{
    fs::Failure failure;
    std::string kept;
    const std::uint64_t budget = TrimmedWriteLogBytes > line.size() ? TrimmedWriteLogBytes - line.size() : 0;
    if (!NewestLines(log, size, budget, kept, failure)) {
        problem = "it could not be read to be shortened (" + failure.reason + ")";
        return false;
    }
    kept += line;
    std::optional<TemporaryFile> temp = TemporaryFile::CreateIn(folder, TemporaryLogPrefix, failure);
    if (!temp || !MatchAccess(temp->File(), log.Info())) {
        temp.reset();
        // Opened for appending: what is written after the cut lands at the new end, its start.
        if (!log.Truncate(0, failure) || !log.WriteAll(kept.data(), kept.size(), failure) ||
            !log.Sync(failure)) {
            problem = "it could not be shortened (" + failure.reason + ")";
            return false;
        }
        return true;
    }
    // Windows cannot replace a file that is still open; the writers' turn keeps others out meanwhile.
    if (!log.Close(failure)) {
        problem = "it could not be closed to be shortened (" + failure.reason + ")";
        return false;
    }
    if (!temp->File().WriteAll(kept.data(), kept.size(), failure) || !temp->File().Sync(failure) ||
        !temp->Commit(WriteLogName, failure)) {
        problem = "its shortened copy could not be written (" + failure.reason + ")";
        return false;
    }
    folder.Sync();
    return true;
}

} // namespace

bool AppendToWriteLog(const fs::Folder& folder, const std::string& line, const fs::FileInfo& file,
                      std::string& problem)
{
    bool created = false;
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> log = folder.OpenEntryForAppending(WriteLogName, created, info, failure);
    if (!log) {
        problem = OpenProblem(info, failure);
        return false;
    }
    // A second name for it (a hard link someone made) would carry the entry somewhere else.
    if (info.links > 1) {
        problem = "it has another name (a hard link), so it is not written";
        return false;
    }
    // A log someone else put there (held open by him, say) would hand him every entry written to it:
    // it is set aside, never written, and a new one is begun.
    if (!created && !WritersOwn(info, file, folder.Info())) {
        const std::string planter = fs::UserName(info.owner);
        const std::string aside = std::string(WriteLogName) + ".set-aside-" + fs::UtcStampForName();
        log.reset();
        if (folder.InspectEntry(aside).kind != fs::Kind::Missing ||
            !folder.Replace(WriteLogName, aside, failure)) {
            problem = "it belongs to " + planter + ", who may not write the file, so it is not written";
            return false;
        }
        log = folder.OpenEntryForAppending(WriteLogName, created, info, failure);
        if (!log || !created) {
            problem = "a new one could not be begun in place of " + planter + "'s (" +
                      OpenProblem(info, failure) + ")";
            return false;
        }
    }
    // It follows the file's readers and writers alike: those who may write the file may add to it.
    if (created) {
        ShareAccess(*log, file);
    } else if (!FollowAccess(*log, file)) {
        problem = "it is more readable than the file and cannot be closed";
        return false;
    }
    const std::uint64_t size = info.stamp.size;
    std::string text;
    // A last line cut short would swallow this entry: it is ended first.
    char last = '\n';
    if (size > 0) {
        const std::optional<std::size_t> got = log->ReadUpToAt(size - 1, &last, 1, failure);
        if (!got || *got != 1)
            last = 0;
    }
    if (last != '\n')
        text += '\n';
    text += line;
    if (size + text.size() > MaxWriteLogBytes)
        return Rewrite(folder, *log, size, line, problem);
    if (!log->WriteAll(text.data(), text.size(), failure)) {
        problem = failure.reason;
        return false;
    }
    return true;
}

WriteLog ReadWriteLog(const fs::Folder& folder)
{
    WriteLog read;
    fs::Failure failure;
    std::optional<fs::File> log = folder.OpenEntryForReading(WriteLogName, read.info, failure);
    if (read.info.kind == fs::Kind::Missing && failure.missing)
        return read;
    read.exists = true;
    if (!log) {
        read.notRegular = read.info.kind != fs::Kind::Regular && read.info.kind != fs::Kind::Missing;
        read.error = OpenProblem(read.info, failure);
        return read;
    }
    const std::uint64_t size = read.info.stamp.size;
    std::string text;
    if (!NewestLines(*log, size, ReadWriteLogBytes, text, failure)) {
        read.error = failure.reason;
        return read;
    }
    read.cut = size > ReadWriteLogBytes;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++number;
        if (line.empty())
            continue;
        if (std::optional<LogEntry> entry = ParseEntryLine(line)) {
            read.entries.push_back(std::move(*entry));
        } else if (read.damaged++ == 0) {
            read.firstDamagedLine = number;
        }
    }
    return read;
}

} // namespace admin
