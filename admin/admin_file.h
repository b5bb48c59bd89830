// Reading and writing "admindb": a signed 32-bit little-endian record count, then that many
// 98-byte records. The file layer reports what happened; callers decide what the user sees.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_record.h"
#include "file_system.h"

namespace admin {

inline constexpr const char* AdminFileName = "admindb";

// The record count before the records.
inline constexpr std::size_t HeaderSize = 4;

std::int32_t ReadLe32(const unsigned char* p);
void WriteLe32(unsigned char* p, std::int32_t value);

constexpr std::uint64_t FileSizeFor(std::int64_t count)
{
    return HeaderSize + RecordSize * static_cast<std::uint64_t>(count < 0 ? 0 : count);
}

// Everything a load can find wrong with a file, in one vocabulary for every reader of it.
enum class Problem {
    // Damage: the loader mends these, and something may be lost when the file is written back.
    ShortHeader,      // the file ends before its record count: it loads as empty
    NegativeCount,    // the count is below 0: it loads as empty
    CountTooLarge,    // the count is above MaxAdmins: only the first MaxAdmins records are kept
    Truncated,        // the file ends before the records its count declares: the whole ones are kept
    TrailingBytes,    // bytes follow the declared records: they are ignored
    UnterminatedText, // a text field has no zero byte: it is cut to its limit
    // Warnings, found only when asked for: the file loads as it is, but a person should look.
    PermissionByte, // a permission byte other than 0 and 1 (it counts as granted)
    EmptyName,
    DuplicateName, // a name already used by an earlier record
    DuplicateId,   // a non-empty id already used by an earlier record
};

constexpr bool IsDamage(Problem problem)
{
    return problem <= Problem::UnterminatedText;
}

struct Finding {
    Problem problem;
    int record = -1;                   // the record it is about (0-based), when it is about one
    int firstRecord = -1;              // DuplicateName / DuplicateId: the earliest record with the value
    TextField field = TextField::Name; // UnterminatedText
    int permission = -1;               // PermissionByte
    unsigned char value = 0;           // PermissionByte
};

enum class LoadStatus {
    Loaded,     // the file was read; the findings say what was mended
    NoFile,     // there is no file: an empty table
    Unreadable, // the file exists but could not be read: an empty table
    NotRegular, // a folder, a FIFO, a device: never read, never replaced
};

// What a writer saw of the file, to tell later whether someone else has changed it since.
struct FileSnapshot {
    bool existed = false;
    fs::FileStamp stamp;
    std::uint64_t digest = 0; // of the bytes read: the count and the records kept (when asked for)
};

struct LoadReport {
    LoadStatus status = LoadStatus::NoFile;
    std::string error;              // the system's reason, when Unreadable
    std::uint64_t fileSize = 0;     // the whole file's size, read or not
    std::int32_t declaredCount = 0; // the count the file holds (0 when it ends before one)
    std::vector<Finding> findings;  // in file order, the file as a whole first
    FileSnapshot seen;

    bool Damaged() const;
    bool Has(Problem problem) const;
    int Count(Problem problem) const;
    // The last record that the count declares and the file holds whole.
    std::uint64_t WholeRecords() const;
};

enum class Examine {
    Damage,     // what the loader must mend
    Everything, // and the warnings, for a full check
};

struct LoadOptions {
    Examine examine = Examine::Damage;
    // Fill LoadReport::seen.digest, for a writer that must later tell whether someone else has
    // changed the file (it costs a pass over the bytes).
    bool fingerprint = false;
};

// Fills the table from the bytes of a file. Reads nothing outside [data, data + size), never keeps
// more than MaxAdmins records and leaves every text field terminated.
LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table,
                          const LoadOptions& options = {});

// Empties the table, then reads it from the file at path, straight into the table. Reads at most
// the records the table can hold and one byte more.
LoadReport LoadAdminFile(AdminTable& table, const std::string& path = AdminFileName,
                         const LoadOptions& options = {});

// A damage finding in words, for any reader: "its record count -5 is below 0".
std::string DescribeDamage(const LoadReport& report, const Finding& finding);

// The exact bytes of a file holding the table: FileSizeFor(adminCount) of them.
std::vector<unsigned char> SerializeAdminFile(const AdminTable& table);

// How long a writer waits for another to finish before it gives up.
inline constexpr std::chrono::milliseconds WriterWait{10000};

struct WriterTurn {
    fs::TurnLock lock;
    fs::TurnLock::Outcome outcome = fs::TurnLock::Outcome::Failed;
    std::string reason; // the system's reason when Failed
    bool Held() const { return outcome == fs::TurnLock::Outcome::Held; }
};

// Takes the writers' turn for the file at path: every read-modify-write of it holds this, so that
// two writers never lose each other's change. Readers (and the game server) never wait for it.
WriterTurn TakeWriterTurn(const std::string& path = AdminFileName,
                          std::chrono::milliseconds wait = WriterWait);

// What a load of the file at path would see now.
FileSnapshot SnapshotOf(const std::string& path = AdminFileName);

// True when the file at path is no longer what `seen` describes: replaced, written, created or
// removed by someone else since.
bool ChangedSince(const FileSnapshot& seen, const std::string& path = AdminFileName);

// How many of the files that writes replace are kept as versions in the history folder beside the
// file (see history.h). Read from the environment in one place, for the editor and admindb alike.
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

struct SaveOptions {
    // The writers' turn the caller already holds; without one the save takes it itself.
    const WriterTurn* turn = nullptr;
    std::chrono::milliseconds wait = WriterWait;
    // Keep the file being replaced under a new name beside it (it loaded damaged, so the new file
    // lacks what could not be read).
    bool keepReplaced = false;
    // Keep the file being replaced as a version in the history folder, and prune old versions.
    HistorySetting history = HistorySetting::FromEnvironment();
    // The version this write brings back, as it is in the history: a file the write creates takes
    // its owner, group and mode, and a file more readable than it is replaced by one that has them,
    // or not at all (SaveFailure::Wider).
    const fs::FileInfo* restoring = nullptr;
};

enum class SaveFailure {
    None,
    Busy,        // another writer held the turn for the whole wait
    Lock,        // the turn could not be taken
    Links,       // a symbolic link could not be followed
    NotRegular,  // the path names a folder, a FIFO or a device
    Interrupted, // an earlier write in place was cut short; its copy of the old file is still there
    Temporary,   // no new file could be made beside the old one
    Write,       // writing or syncing the new content failed
    KeepCopy,    // the replaced file could not be kept beside it
    History,     // the replaced file could not be kept as a version in the history folder
    Replace,     // the new file could not take the old one's place
    InPlace,     // the old file could not be rewritten in place
    Wider,       // a restore would leave the version more readable than it was
};

struct SaveResult {
    SaveFailure failure = SaveFailure::None;
    std::string reason;   // the system's reason, when it failed
    std::string version;  // the version that keeps the replaced file, when one was kept
    std::string keptCopy; // where the replaced file was kept (keepReplaced), or the copy of the old
                          // file that a failed write in place left (Interrupted, InPlace)
    bool wroteInPlace = false;
    FileSnapshot written; // the file as this save left it

    bool ok() const { return failure == SaveFailure::None; }
    explicit operator bool() const { return ok(); }
};

// The failure in words, without the file's name: "no new file could be made beside it
// (Permission denied)".
std::string DescribeSaveFailure(const SaveResult& result);

// Replaces the file at path with the table. The old file stays exactly as it was until the new
// content is complete on disk; no temporary file is left behind. A symbolic link stays a link and
// its target is replaced. The replaced file's owner, group, mode and hard links are kept: where a
// new file could not have them, the file is rewritten in place while a complete copy of the old one
// is kept beside it until the write has succeeded. Temporary files that a killed writer left are
// removed first.
SaveResult SaveAdminFile(const AdminTable& table, const std::string& path = AdminFileName,
                         const SaveOptions& options = {});

// The same, for bytes already serialised.
SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options = {});

// What interrupted writers left beside the file at path: temporary files (removed by the next
// writer) and copies of the old file kept by a write in place that never finished (kept until a
// person decides).
struct Leftovers {
    std::vector<std::string> temporaries;
    std::vector<std::string> interruptedCopies;
    std::string error; // the folder could not be listed: nothing is known of either
};
Leftovers FindLeftovers(const std::string& path = AdminFileName);

} // namespace admin
