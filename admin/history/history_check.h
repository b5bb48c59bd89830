// What a check finds wrong in the history folder: its access, its versions and the write log kept
// beside them.
#pragma once

#include <string>
#include <vector>

#include "history.h"

namespace admin {

// What a check finds wrong in the history folder.
struct HistoryFinding {
    enum Kind {
        FolderNotPrivate,  // the folder lets in someone the file does not (ACLs counted)
        FolderForeign,     // the folder belongs to someone who may not write the file (in `detail`)
        FolderShut,        // someone who may write the file may not keep a version in the folder
        FolderNotAFolder,  // the history name is taken by something else
        FolderUnreadable,  // the folder cannot be listed (the reason in `detail`)
        VersionWider,      // a version is more readable than the file is now
        VersionNotRegular, // a link, a FIFO, ... under a version's name
        VersionUnreadable,
        VersionDamaged,
        Temporary,     // a copy a killed writer left
        Foreign,       // a name that is not a version's
        LogNotRegular, // a link, a FIFO, a folder ... under the write log's name
        LogUnreadable, // the write log cannot be read (the reason in `detail`)
        LogWider,      // the write log is more readable than the file is now (ACLs counted)
        LogForeign,    // the write log belongs to someone who may not write the file (in `detail`)
        LogShut,       // someone who may write the file may not add to the write log
        LogDamaged,    // lines of the write log are no entry (how many, in `detail`)
    } kind;
    std::string path;
    std::string detail;
};
std::vector<HistoryFinding> CheckHistory(const std::string& path = AdminFileName);

} // namespace admin
