// The write log: one entry per write of "admindb", saying who wrote, with which program and why,
// and what changed (names, ids, permissions; that a password changed, never a password). It is a
// file of JSON Lines in the history folder, never more readable than the admin file, appended to
// under the writers' turn and kept within a bound. An entry itself is log_entry.h's; nothing here
// decides what a user is told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"
#include "log_entry.h"

namespace admin {

// An entry that would take the log past MaxWriteLogBytes first has it rewritten with only its newest
// entries, up to TrimmedWriteLogBytes with the new one.
inline constexpr std::uint64_t MaxWriteLogBytes = 4u << 20;
inline constexpr std::uint64_t TrimmedWriteLogBytes = 2u << 20;
// A reader reads at most the newest this many bytes of a log, however large it was made: all of
// what writers make.
inline constexpr std::uint64_t ReadWriteLogBytes = MaxWriteLogBytes;
// Appends a line to the log in `folder` (made where missing) without ever following a link to it or
// waiting on a FIFO in its place: only a regular file is written. A new log gets the access of the
// admin file `file` as far as the writer may give it; an existing one is closed to it first and is
// not written while it would stay more readable. A log left cut short mid-line is ended first, and
// one that would pass the bound is rewritten with its newest entries. False, with why, on failure.
bool AppendToWriteLog(const fs::Folder& folder, const std::string& line, const fs::FileInfo& file,
                      std::string& problem);

struct WriteLog {
    bool exists = false;
    fs::FileInfo info;             // the entry itself, links not followed
    std::string error;             // it could not be read (not a regular file, no permission, ...)
    bool notRegular = false;       // a link, a FIFO, a folder ... under its name: never read
    std::vector<LogEntry> entries; // oldest first
    int damaged = 0;               // lines that are no entry (cut short, garbage)
    int firstDamagedLine = 0;      // the first of them, from 1 (of the part read)
    bool cut = false;              // larger than a reader reads: only its newest part was read
};

// The log in `folder`, as far as it can be read.
WriteLog ReadWriteLog(const fs::Folder& folder);

} // namespace admin
