// The write log: one entry per write of "admindb", saying who wrote, with which program and why,
// and what changed (names, ids, permissions; that a password changed, never a password). It is a
// file of JSON Lines in the history folder, never more readable than the admin file, appended to
// under the writers' turn and kept within a bound. Nothing here decides what a user is told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_system.h"

namespace admin {

// An entry that would take the log past MaxWriteLogBytes first has it rewritten with only its newest
// entries, up to TrimmedWriteLogBytes with the new one.
inline constexpr std::uint64_t MaxWriteLogBytes = 4u << 20;
inline constexpr std::uint64_t TrimmedWriteLogBytes = 2u << 20;
// A reader reads at most the newest this many bytes of a log, however large it was made: all of
// what writers make.
inline constexpr std::uint64_t ReadWriteLogBytes = MaxWriteLogBytes;
// A reason longer than this is cut (at a character's start) before it is written.
inline constexpr std::size_t MaxReasonBytes = 1000;

// Names and ids are stored bytes here; the log holds them as UTF-8 and they come back exactly.
struct LoggedChange {
    std::string name; // as it is after the write
    std::string was;  // its name before, when it was renamed
    std::vector<std::string> fields;
    std::optional<std::pair<std::string, std::string>> id; // before and after, when it changed
    std::vector<std::string> granted, revoked;
    bool passwordChanged = false;
};

struct LogEntry {
    std::string time; // "2026-12-18 08:20:57", UTC
    std::string user;
    std::string sudoUser; // who ran sudo, or empty
    std::string program;  // "admindb", "admin-editor"
    std::string command;  // "admindb set", "admin-editor"
    std::string reason;   // UTF-8, or empty
    std::string version;  // the name of the version the write kept of the file it replaced, or empty
    std::vector<std::string> added, removed;
    std::vector<LoggedChange> changed;
    bool orderChanged = false;

    // Whether it added, removed or changed an admin of this (stored) name, or renamed one from it.
    bool Touches(std::string_view name) const;
};

// The time now as LogEntry::time has it.
std::string LogTimeNow();

// The entry's line in the log: one JSON object, then a line feed.
std::string EntryLine(const LogEntry& entry);
// Nothing for a line that is not an entry.
std::optional<LogEntry> ParseEntryLine(std::string_view line);

// The entry in one line for the system log, with the file's path: who, which file, what changed and
// why; every byte outside printable ASCII escaped, and bounded.
std::string SystemLogLine(const LogEntry& entry, const std::string& file);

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
