#include "admin_file.h"

#include "history_writer.h"

namespace admin {

std::string DescribeSaveFailure(const SaveResult& result)
{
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
    return {};
}

SaveResult SaveAdminFile(const AdminTable& table, const std::string& path, const SaveOptions& options,
                         const HistorySetting& history, const WriteRecord* record)
{
    const std::vector<unsigned char> bytes = SerializeAdminFile(table);
    return SaveFileBytes(path, bytes.data(), bytes.size(), options, history, record);
}

SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options, const HistorySetting& history,
                         const WriteRecord* /*record*/)
{
    HistoryWriter versions(history.keep);
    return ReplaceFile(path, data, size, options, &versions);
}

} // namespace admin
