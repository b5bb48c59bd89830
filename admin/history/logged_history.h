// The kept versions with the logged writes that replaced them: what "admindb history" and the
// editor's history list, read once and bounded as the write log is (write_log.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history.h"
#include "write_log.h"

namespace admin {

struct LoggedHistory {
    History history;
    WriteLog log; // empty when the history folder holds none
    // For each version (newest first, as history.versions), the index in log.entries of the write
    // that kept it, which is the write that replaced it; -1 when the log does not tell.
    std::vector<int> replacedBy;

    const LogEntry* ReplacedBy(std::size_t version) const
    {
        const int entry = version < replacedBy.size() ? replacedBy[version] : -1;
        return entry < 0 ? nullptr : &log.entries[static_cast<std::size_t>(entry)];
    }
};

// Pairs each version with its write: the log names the version each write kept.
std::vector<int> WritesReplacing(const std::vector<Version>& versions, const WriteLog& log);

// The history of the file at path and its write log (not read when the history could not be).
LoggedHistory ReadLoggedHistory(const std::string& path = AdminFileName);

// The versions whose replacing write touched an admin of this stored name (LogEntry::Touches),
// as indices into history.versions; a version the log does not describe touched nobody known.
std::vector<std::size_t> VersionsTouching(const LoggedHistory& logged, std::string_view name);

} // namespace admin
