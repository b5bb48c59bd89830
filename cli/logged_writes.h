// The write log as admindb shows it: read from the history folder with its problems in words, and
// who wrote, how and why, for log and history alike (as JSON: admin::AddWriterJson).
#pragma once

#include <string>
#include <vector>

#include "history.h"
#include "write_log.h"

namespace cli {

struct LoggedWrites {
    std::string path; // the log's path, for messages
    admin::WriteLog log;
    std::vector<std::string> problems; // what could not be read, one sentence each
};

// The write log of the history read: nothing when the history folder has none.
LoggedWrites ReadLoggedWrites(const admin::History& history);

// "root (via sudo by alice) with \"admindb set\", reason \"new moderator\"": nothing raw.
std::string WriterText(const admin::LogEntry& entry);

} // namespace cli
