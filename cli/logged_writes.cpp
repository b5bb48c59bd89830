#include "logged_writes.h"

#include "presentation.h"

namespace cli {

LoggedWrites ReadLoggedWrites(const admin::History& history)
{
    LoggedWrites read;
    read.path = admin::fs::Join(history.folder, admin::WriteLogName);
    if (!history.opened || !history.hasLog)
        return read;
    read.log = admin::ReadWriteLog(*history.opened);
    const std::string where = "the write log " + QuotedPath(read.path);
    if (read.log.notRegular)
        read.problems.push_back(where + " is not a regular file (" + Visible(read.log.error) +
                                "); it is never read");
    else if (!read.log.error.empty())
        read.problems.push_back("cannot read " + where + ": " + Visible(read.log.error));
    if (read.log.cut)
        read.problems.push_back(where + " is larger than " + std::to_string(admin::ReadWriteLogBytes >> 20) +
                                " MiB; only its newest entries were read");
    if (read.log.damaged > 0)
        read.problems.push_back(where + " has " + std::to_string(read.log.damaged) +
                                (read.log.damaged == 1 ? " line that is" : " lines that are") +
                                " no entry (the first is line " + std::to_string(read.log.firstDamagedLine) +
                                "); they were skipped");
    return read;
}

std::string WriterText(const admin::LogEntry& entry)
{
    std::string out = admin::WriterName(entry) + " with " + Quoted(entry.origin.command);
    if (!entry.origin.reason.empty())
        out += ", reason " + QuotedText(entry.origin.reason);
    return out;
}

} // namespace cli
