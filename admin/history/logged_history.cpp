/*
 * Joins the kept versions to the log entries that name them, by way of an index per version, so
 * that a version can be looked up by the admins its replacing write touched.
 */
#include "logged_history.h"

#include <unordered_map>

namespace admin {

std::vector<int> WritesReplacing(const std::vector<Version>& versions, const WriteLog& log)
{
    // A later entry naming the same version wins, as a name is never used twice by writers.
    std::unordered_map<std::string_view, int> byVersion;
    // The keys are views into the entries' own strings, so the log must stay unchanged while this
    // map lives.
    byVersion.reserve(log.entries.size());
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
        if (!log.entries[i].version.empty())
            byVersion[log.entries[i].version] = static_cast<int>(i);
    }
    std::vector<int> replacedBy(versions.size(), -1);
    for (std::size_t v = 0; v < versions.size(); ++v) {
        if (const auto it = byVersion.find(versions[v].name); it != byVersion.end())
            replacedBy[v] = it->second;
    }
    return replacedBy;
}

LoggedHistory ReadLoggedHistory(const std::string& path)
{
    LoggedHistory logged;
    logged.history = ReadHistory(path);
    // Without a readable log the entries stay empty, and every version then gets -1 below.
    if (logged.history.error.empty() && logged.history.opened && logged.history.hasLog)
        logged.log = ReadWriteLog(*logged.history.opened);
    logged.replacedBy = WritesReplacing(logged.history.versions, logged.log);
    return logged;
}

std::vector<std::size_t> VersionsTouching(const LoggedHistory& logged, std::string_view name)
{
    std::vector<std::size_t> rows;
    for (std::size_t v = 0; v < logged.history.versions.size(); ++v) {
        // ReplacedBy gives null for -1, so it is tested before Touches.
        if (const LogEntry* entry = logged.ReplacedBy(v); entry && entry->Touches(name))
            rows.push_back(v);
    }
    return rows;
}

} // namespace admin
