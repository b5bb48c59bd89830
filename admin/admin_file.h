// "admindb" as the programs use it: read, checked, and written with the history of what each write
// replaces. Each job has its own file: the format (admin_format.h), loading and change detection
// (admin_load.h), the safe save (safe_save.h) and the history (history.h, history_writer.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "admin_format.h"
#include "admin_load.h"
#include "history.h"
#include "log_entry.h"
#include "safe_save.h"

namespace admin {

// How a save went: the replace, and what the layers above it add.
struct SaveResult : ReplaceResult {
    FileSnapshot written; // the file as this save left it
    // The file was written, but its entry in the write log was not: why.
    std::string logFailure;
};

// The failure in words, without the file's name: "no new file could be made beside it
// (Permission denied)".
std::string DescribeSaveFailure(const ReplaceResult& result);

// Who wrote, with which program and why, and what the write changed: the write log's entry for a
// save. The log finds the writer's user itself; what changed is told from the two lists.
struct WriteRecord {
    WriteOrigin origin;
    const AdminTable* before = nullptr; // the list the write replaces; nullptr when there was no file
    const AdminTable* after = nullptr;  // the list written
    // For each admin of `after`, the admin of `before` it continues, or -1 when it is new; empty:
    // admins are matched by their names.
    std::vector<int> continues;
};

// Replaces the file at path with the table as ReplaceFile does, and keeps the file it replaces as
// a version in the history folder beside it, as `history` says: the caller's setting (a program
// reads it with HistorySetting::FromEnvironment), or without one the default number of versions. With a
// record, a write that succeeded is logged, under the same turn: an entry in the write log of the history
// folder (write_log.h; the folder is made for it even where history is off) and a line in the system log. A
// log that cannot be written never fails the write: SaveResult::logFailure says why.
SaveResult SaveAdminFile(const AdminTable& table, const std::string& path = AdminFileName,
                         const SaveOptions& options = {}, const HistorySetting& history = {},
                         const WriteRecord* record = nullptr);

// The same, for bytes already serialised.
SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options = {}, const HistorySetting& history = {},
                         const WriteRecord* record = nullptr);

} // namespace admin
