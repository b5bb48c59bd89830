// A write as the log tells it: who wrote, with which program and why, and what it changed. The one
// place that puts an entry into JSON and back and a change into words, for the write log, the system
// log and admindb alike; every text in those words is shown through one escape set (AppendVisible).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin_changes.h"
#include "admin_record.h"

namespace admin {

// Who wrote, with which program and why.
struct WriteOrigin {
    std::string program; // "admindb" or "admin-editor": also the identity in the system log
    std::string command; // "admindb set", "admin-editor", ...
    std::string reason;  // UTF-8; empty when none was given
};

// A reason longer than this is cut (at a character's start) before it is written.
inline constexpr std::size_t MaxReasonBytes = 1000;

// Names and ids are stored bytes here; the log holds them as UTF-8 and they come back exactly.
struct LogEntry {
    std::string time; // "2026-12-18 08:20:57", UTC
    std::string user;
    std::string sudoUser; // who ran sudo, or empty
    WriteOrigin origin;
    std::string version; // the name of the version the write kept of the file it replaced, or empty
    std::vector<std::string> added, removed;
    std::vector<AdminChange> changed; // read back from a log, their places in the lists are unknown
    bool orderChanged = false;

    // Whether it added, removed or changed an admin of this (stored) name, or renamed one from it.
    bool Touches(std::string_view name) const;
};

// The time now as LogEntry::time has it.
std::string LogTimeNow();

// The entry for a write of `after` over `before` (nullptr: there was no file), by the writer of
// this process. continues[j] is the admin of `before` that admin j of `after` continues, or -1;
// empty: admins are matched by their names. `version` is the path of the version kept, or empty.
LogEntry EntryFor(const WriteOrigin& origin, const AdminTable* before, const AdminTable& after,
                  const std::vector<int>& continues, const std::string& version);

// Stored names as a JSON array of UTF-8 text.
nlohmann::ordered_json StoredNamesJson(const std::vector<std::string>& names);

// The entry as a JSON object: its line in the log, and what "admindb log --json" shows of it.
nlohmann::ordered_json EntryJson(const LogEntry& entry);
// Who wrote, with which command and why, under the keys the entry's JSON has for them: "user",
// "sudo_user", "command" and "reason" (null where there is none).
void AddWriterJson(nlohmann::ordered_json& into, const LogEntry& entry);
// The entry's line in the log: one JSON object, then a line feed.
std::string EntryLine(const LogEntry& entry);
// Nothing for a line that is not a whole entry (its time, user or command missing, say).
std::optional<LogEntry> ParseEntryLine(std::string_view line);

// UTF-8 text in double quotes, made visible, with " and \ escaped: a quote inside never ends it.
std::string QuotedUtf8Text(std::string_view utf8);
// The same for stored text.
std::string QuotedStoredText(std::string_view stored);

// Who wrote: "root", or "root (via sudo by alice)"; nothing raw.
std::string WriterName(const LogEntry& entry);

// Stored names, quoted and joined: "\"bob\", \"eve\"", and past the first `shown`, " and 3 more".
std::string NameList(const std::vector<std::string>& names, std::size_t shown);

// "permissions granted kick ban; revoked mute", from the names of each already joined (either may be
// empty).
std::string PermissionChangeText(const std::string& granted, const std::string& revoked);

// What changed in one admin, a phrase per field in the order of AdminChange::fields:
// "name \"bob\" -> \"rob\"", "id \"1\" -> \"2\"", "permissions granted kick", "password changed".
std::vector<std::string> ChangeWords(const AdminChange& change);

// What the write changed in one line, visible and bounded: "added \"ann\"; changed \"bob\":
// permissions granted ban", or "no change to the list". The system log's words, and the editor's.
std::string EntryChangeText(const LogEntry& entry);

// The entry in one line for the system log, with the file's path: who, which file, what changed and
// why; every character that AppendVisible escapes escaped, and at most MaxSystemLogLine bytes.
inline constexpr std::size_t MaxSystemLogLine = 2000;
std::string SystemLogLine(const LogEntry& entry, const std::string& file);

} // namespace admin
