// The kept history of "admindb": every write that replaces the file first keeps the file it
// replaces as a version in a hidden folder beside it (".admindb.history/"), so that a change the user
// regrets can be undone. A version is the old file's exact bytes with its owner, group and mode;
// the folder is never more readable than the file, because the versions hold passwords.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_format.h"
#include "file_system.h"

namespace admin {

// How many of the files that writes replace are kept as versions in the history folder beside the
// file. Read from the environment in one place, for the editor and admindb alike.
inline constexpr int DefaultKeptVersions = 50;
inline constexpr int MaxKeptVersions = 100000;
inline constexpr const char* HistoryVariable = "ADMINDB_HISTORY"; // "off", "0" or a number of versions

struct HistorySetting {
    int keep = DefaultKeptVersions; // 0: history off
    std::string problem;            // the environment's value could not be used (the default applies)

    bool On() const { return keep > 0; }
    // The value of ADMINDB_HISTORY, or the default when it is not set (or set to nothing).
    static HistorySetting FromEnvironment();
    // "off" (in any case) or "0" turn history off; 1 to MaxKeptVersions versions are kept. Spaces
    // and tabs around the value are ignored. The one reading for the editor and admindb alike.
    static std::optional<int> Parse(std::string_view text);
};

// The history folder of the file at path (symbolic links followed, as a save follows them).
std::string HistoryFolderOf(const std::string& path = AdminFileName);

// True when path names something inside a history folder (".admindb.history/..."), after its
// symbolic links: a file there is a kept version, never a file to write.
bool InHistoryFolder(const std::string& path);

// A version's name: the UTC time it was replaced and a sequence number that only grows, so names
// sort by time and two writes in the same second never collide: "20261217-005146-00000042".
struct VersionName {
    std::string utc; // "2026-12-17 00:51:46"
    std::uint64_t sequence = 0;
};
inline constexpr std::uint64_t MaxVersionSequence = 999999999999;
inline constexpr std::size_t MaxSequenceDigits = 12;
// Nothing for a name that MakeVersionName would not write (a date or time that is none, a sequence
// of 0, above MaxVersionSequence, or padded beyond 8 digits): such an entry is foreign.
std::optional<VersionName> ParseVersionName(std::string_view name);
std::string MakeVersionName(const std::string& utcStamp, std::uint64_t sequence);

// The versions in folder, oldest first (by sequence number: the clock may have been set back);
// nothing when the folder cannot be listed.
struct NamedVersion {
    std::string name;
    VersionName when;
};
std::optional<std::vector<NamedVersion>> VersionsIn(const fs::Folder& folder, fs::Failure& failure);

// A version is written under this prefix in the history folder until it is whole: such a name is a
// copy that a killed writer left, never a version.
inline constexpr const char* TemporaryVersionPrefix = ".tmp-";

// The write log (write_log.h) is kept beside the versions under this name. A shortened log is made
// under the second name first: a temporary of the folder's, so that a killed writer's copy is found
// and removed like a version's.
inline constexpr const char* WriteLogName = "writes.log";
inline constexpr const char* TemporaryLogPrefix = ".tmp-writes.log-";

// The permission bits for the history folder of a file with these bits: each class that may read
// the file may list the folder, each that may write it may add versions; nobody else gets anything.
std::uint32_t HistoryFolderMode(std::uint32_t fileMode);
// The same for a file's owner, group, bits and ACL: its named users and groups get the folder's
// bits for what they may do with the file, and the folder has no default ACL.
fs::FileInfo HistoryFolderAccess(const fs::FileInfo& file);

enum class VersionState {
    Readable,   // a regular file; `damage` says whether it loads whole
    NotRegular, // a symbolic link, a folder, a FIFO or a device under a version's name: never read
    Unreadable, // could not be opened (the reason in `error`)
};

struct Version {
    int number = 0; // @1 is the version before the current file, @2 the one before that, ...
    std::string name;
    std::string path; // for messages; it is read through `folder`, never through this path
    std::shared_ptr<const fs::Folder> folder;
    VersionName when;
    fs::FileInfo info; // the entry itself, links not followed
    VersionState state = VersionState::Readable;
    std::string error;
};

struct History {
    std::string folder;
    std::shared_ptr<const fs::Folder> opened; // the folder as it was listed, when it was
    bool exists = false;
    std::string error;                    // the folder could not be listed, or is not a folder
    bool notAFolder = false;              // the history's name is taken by something else
    std::vector<Version> versions;        // newest first
    std::vector<std::string> temporaries; // copies a killed writer left (removed by the next writer)
    std::vector<std::string> foreign;     // anything else: never read, restored, numbered past or removed
    bool hasLog = false;                  // the write log (write_log.h) is there, whatever it is
};

// What the history folder of the file at path holds. Names that are not a version's are foreign. A
// folder that cannot be listed is an error, never an empty history.
History ReadHistory(const std::string& path = AdminFileName);

// The version @number, or nothing when there is none.
const Version* FindVersion(const History& history, int number);

// "@3" -> 3; nothing for anything else.
std::optional<int> ParseVersionNumber(std::string_view text);

// Reads a version's exact bytes, at most `limit` of them (a larger file is refused: it is no
// admindb). Never follows a symbolic link.
bool ReadVersionBytes(const Version& version, std::vector<unsigned char>& bytes, std::string& error,
                      std::uint64_t limit = 16u << 20);

// Loads a version into the table as LoadAdminFile loads the file, never following a symbolic link.
LoadReport LoadVersion(const Version& version, AdminTable& table, const LoadOptions& options = {});

} // namespace admin
