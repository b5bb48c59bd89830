#include "history_check.h"

#include <memory>

#include "file_access.h"
#include "file_system.h"
#include "write_log.h"

namespace admin {

namespace {

using Findings = std::vector<HistoryFinding>;

// The folder is the file's writers' and lets in no one the file does not: what its owner may do
// with it is his, as he may write the file.
void CheckFolderAccess(const History& history, const fs::FileInfo& file, Findings& findings)
{
    const fs::FileInfo folder = history.opened->Info();
    if (file.kind != fs::Kind::Regular)
        return;
    if (!WritersOwn(folder, file, fs::Inspect(fs::FolderOf(history.folder)))) {
        findings.push_back({HistoryFinding::FolderForeign, history.folder, fs::UserName(folder.owner)});
        return;
    }
    fs::FileInfo wanted = HistoryFolderAccess(file);
    wanted.owner = folder.owner;
    if (MoreReadable(folder, wanted) || MoreWritable(folder, wanted) || folder.defaultAcl.extended)
        findings.push_back({HistoryFinding::FolderNotPrivate, history.folder, {}});
    if (MoreWritable(HistoryFolderAccess(file), folder))
        findings.push_back({HistoryFinding::FolderShut, history.folder, {}});
}

// Each version is a regular file, no more readable than the file, and loads whole.
void CheckVersions(const History& history, const fs::FileInfo& file, Findings& findings)
{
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
}

// The write log is a regular file that can be read, no more readable than the file, and all
// entries.
void CheckWriteLog(const History& history, const fs::FileInfo& file, Findings& findings)
{
    if (!history.hasLog)
        return;
    const std::string path = fs::Join(history.folder, WriteLogName);
    const WriteLog log = ReadWriteLog(*history.opened);
    if (log.notRegular)
        findings.push_back({HistoryFinding::LogNotRegular, path, log.error});
    else if (!log.error.empty())
        findings.push_back({HistoryFinding::LogUnreadable, path, log.error});
    if (log.info.kind == fs::Kind::Regular && file.kind == fs::Kind::Regular) {
        if (!WritersOwn(log.info, file, history.opened->Info()))
            findings.push_back({HistoryFinding::LogForeign, path, fs::UserName(log.info.owner)});
        else if (MoreReadable(log.info, file))
            findings.push_back({HistoryFinding::LogWider, path, {}});
        // The log follows the file's writers as it follows its readers.
        if (MoreWritable(file, log.info))
            findings.push_back({HistoryFinding::LogShut, path, {}});
    }
    if (log.damaged > 0)
        findings.push_back({HistoryFinding::LogDamaged, path,
                            std::to_string(log.damaged) + (log.damaged == 1 ? " line is" : " lines are") +
                                " no entry, the first at line " + std::to_string(log.firstDamagedLine)});
}

// What is there besides versions and the log: killed writers' copies, and foreign names.
void ListStrangers(const History& history, Findings& findings)
{
    for (const std::string& t : history.temporaries)
        findings.push_back({HistoryFinding::Temporary, t, {}});
    for (const std::string& f : history.foreign)
        findings.push_back({HistoryFinding::Foreign, f, {}});
}

} // namespace

std::vector<HistoryFinding> CheckHistory(const std::string& path)
{
    Findings findings;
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
    CheckFolderAccess(history, file, findings);
    CheckVersions(history, file, findings);
    CheckWriteLog(history, file, findings);
    ListStrangers(history, findings);
    return findings;
}

} // namespace admin
