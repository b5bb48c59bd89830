#include "history_check.h"

#include <memory>

#include "file_access.h"
#include "write_log.h"

namespace admin {

std::vector<HistoryFinding> CheckHistory(const std::string& path)
{
    std::vector<HistoryFinding> findings;
    const History history = ReadHistory(path);
    if (!history.error.empty()) {
        findings.push_back(
            {history.notAFolder ? HistoryFinding::FolderNotAFolder : HistoryFinding::FolderUnreadable,
             history.folder, history.error});
        return findings;
    }
    if (!history.exists)
        return findings;
    fs::Failure failure;
    const fs::FileInfo file = fs::Inspect(fs::ResolveLinks(path, failure).value_or(path));
    const fs::FileInfo folder = history.opened->Info();
    if (file.kind == fs::Kind::Regular) {
        if (const std::uint32_t extra = folder.mode & ~HistoryFolderMode(file.mode); extra != 0)
            findings.push_back({HistoryFinding::FolderNotPrivate, history.folder, {}});
    }
    const auto table = std::make_unique<AdminTable>();
    for (const Version& v : history.versions) {
        if (v.state == VersionState::NotRegular) {
            findings.push_back({HistoryFinding::VersionNotRegular, v.path, {}});
            continue;
        }
        if (file.kind == fs::Kind::Regular && MoreReadable(v.info, file))
            findings.push_back({HistoryFinding::VersionWider, v.path, {}});
        const LoadReport report = LoadVersion(v, *table);
        if (report.status != LoadStatus::Loaded)
            findings.push_back({HistoryFinding::VersionUnreadable, v.path, report.error});
        else if (report.Damaged())
            findings.push_back(
                {HistoryFinding::VersionDamaged, v.path, DescribeDamage(report, report.findings.front())});
    }
    if (history.hasLog) {
        const std::string logPath = fs::Join(history.folder, WriteLogName);
        const WriteLog log = ReadWriteLog(*history.opened);
        if (log.notRegular)
            findings.push_back({HistoryFinding::LogNotRegular, logPath, log.error});
        else if (!log.error.empty())
            findings.push_back({HistoryFinding::LogUnreadable, logPath, log.error});
        if (log.info.kind == fs::Kind::Regular && file.kind == fs::Kind::Regular &&
            MoreReadable(log.info, file))
            findings.push_back({HistoryFinding::LogWider, logPath, {}});
        if (log.damaged > 0)
            findings.push_back({HistoryFinding::LogDamaged, logPath,
                                std::to_string(log.damaged) + (log.damaged == 1 ? " line is" : " lines are") +
                                    " no entry, the first at line " + std::to_string(log.firstDamagedLine)});
    }
    for (const std::string& t : history.temporaries)
        findings.push_back({HistoryFinding::Temporary, t, {}});
    for (const std::string& f : history.foreign)
        findings.push_back({HistoryFinding::Foreign, f, {}});
    return findings;
}

} // namespace admin
