/*
 * Surrounds the plain replacement of a file with its history and its logs. A save serialises a
 * table, or takes bytes as they are, and passes them to ReplaceFile with a keeper that deals with
 * the replaced file. With a record, that keeper is LoggingKeeper, which passes the history work on
 * to a HistoryWriter and adds the log entries in its Written step. Both live for one call of
 * SaveFileBytes, which gathers the outcome in a SaveResult; DescribeSaveFailure puts a failure
 * into words.
 */
#include "admin_file.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "history_writer.h"
#include "system_log.h"
#include "write_log.h"

namespace admin {

std::string DescribeSaveFailure(const ReplaceResult& result)
{
    // Left out whole when there is no reason, so that a message never ends in empty parentheses.
    const std::string why = result.reason.empty() ? "" : " (" + result.reason + ")";
    switch (result.failure) {
    case SaveFailure::None: return {};
    case SaveFailure::Busy: return "another program is writing it; try again in a moment";
    case SaveFailure::Lock: return "cannot take the writers' turn" + why;
    case SaveFailure::Links: return "cannot follow its symbolic link" + why;
    case SaveFailure::NotRegular: return "it is not a regular file";
    case SaveFailure::Interrupted:
        return "an earlier write was interrupted and left the previous content in \"" + result.keptCopy +
               "\"; compare the two, keep the right one and remove the copy";
    case SaveFailure::Temporary: return "no new file could be made beside it" + why;
    case SaveFailure::Write: return "the new content could not be written" + why;
    case SaveFailure::KeepCopy: return "the file it replaces could not be kept beside it" + why;
    case SaveFailure::History:
        return "the file it replaces could not be kept in its history folder" + why + "; set " +
               HistoryVariable + "=off to write without keeping it";
    case SaveFailure::Replace: return "the new file could not take its place" + why;
    case SaveFailure::Wider:
        return "it is more readable than the version it would get back" + why +
               ", and the version's owner, group and mode cannot be given to it; make it like the version "
               "first, or restore as its owner or root";
    case SaveFailure::InPlace:
        return "it could not be rewritten in place" + why +
               (result.keptCopy.empty() ? "" : "; its previous content is in \"" + result.keptCopy + "\"");
    }
    // The switch has no default, so a compiler can warn when a new SaveFailure lacks its text;
    // this line serves a value outside the enumerators.
    return {};
}

namespace {

// The history's keeper, which also logs a write that succeeded: still under the writers' turn, with
// the history folder it already holds.
class LoggingKeeper : public ReplacedFileKeeper {
  public:
    LoggingKeeper(HistoryWriter& versions, const WriteRecord& record) : versions_(versions), record_(record)
    {
    }

    bool On() const override { return versions_.On(); }
    void ForgetLinksTo(const std::string& target, const fs::FileInfo& current) override
    {
        versions_.ForgetLinksTo(target, current);
    }
    bool Keep(const std::string& target, const fs::FileInfo& old, bool inPlace, std::string& kept,
              fs::Failure& failure) override
    {
        return versions_.Keep(target, old, inPlace, kept, failure);
    }
    void Discard(const std::string& kept) override { versions_.Discard(kept); }
    // The version is settled first, then the entry goes to the write log, then a line to the
    // system log. A problem with the folder or the write log is only remembered in failure_, so
    // the system log is still told.
    void Written(const std::string& target, const std::string& kept) override
    {
        versions_.Written(target, kept);
        // EntryFor is given a table here even when the record has no list written: a default one
        // stands in, allocated only in that case.
        const auto none = record_.after ? nullptr : std::make_unique<AdminTable>();
        const LogEntry entry = EntryFor(record_.origin, record_.before,
                                        record_.after ? *record_.after : *none, record_.continues, kept);
        // Inspected under the target's name after the replacement, so it describes the new file;
        // both the folder and the log are handed it.
        const fs::FileInfo file = fs::Inspect(target);
        fs::Failure failure;
        const fs::Folder* folder = versions_.Prepared(target, file, failure);
        if (!folder)
            failure_ = "its history folder cannot be used (" + failure.reason + ")";
        else if (std::string problem; !AppendToWriteLog(*folder, EntryLine(entry), file, problem))
            failure_ = problem;
        // On an error absolute() gives an empty path, and the line below then logs the target as
        // the caller wrote it.
        std::error_code ignored;
        const std::filesystem::path absolute =
            std::filesystem::absolute(std::filesystem::u8path(target), ignored);
        syslog::Send(record_.origin.program,
                     SystemLogLine(entry, absolute.empty() ? target : absolute.u8string()));
    }

    const std::string& Failure() const { return failure_; }

  private:
    // Both are borrowed and must outlive the keeper.
    HistoryWriter& versions_;
    const WriteRecord& record_;
    std::string failure_;
};

} // namespace

SaveResult SaveAdminFile(const AdminTable& table, const std::string& path, const SaveOptions& options,
                         const HistorySetting& history, const WriteRecord* record)
{
    const std::vector<unsigned char> bytes = SerializeAdminFile(table);
    return SaveFileBytes(path, bytes.data(), bytes.size(), options, history, record);
}

SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options, const HistorySetting& history, const WriteRecord* record)
{
    HistoryWriter versions(history.keep);
    // Declared after versions, so it is destroyed before the writer it refers to.
    std::optional<LoggingKeeper> logging;
    if (record)
        logging.emplace(versions, *record);
    SaveResult result;
    // Assigns only the ReplaceResult part; the two fields SaveResult adds are filled below. The
    // cast to the base pointer gives both branches of the conditional a common type.
    static_cast<ReplaceResult&>(result) = ReplaceFile(
        path, data, size, options, logging ? static_cast<ReplacedFileKeeper*>(&*logging) : &versions);
    // The fingerprint comes from the bytes in memory, so the file is not read again. After a
    // failed replace, written keeps its default.
    if (result.ok())
        result.written = {true, result.writtenStamp, FingerprintOf(data, size)};
    if (logging)
        result.logFailure = logging->Failure();
    return result;
}

} // namespace admin
