// The format of "admindb": a signed 32-bit little-endian record count, then that many 98-byte
// records; what can be wrong with such bytes, in one vocabulary and one wording for every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// Where a parse gets its bytes: Read fills up to n bytes and returns how many it got (fewer only at
// the end), or nothing on an error.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::optional<std::size_t> Read(void* into, std::size_t n) = 0;
};

// The one parse behind every load: the count, then the records straight into the table, then what
// is wrong with them. `knownSize` is the source's size as far as it is known beforehand. Reads at
// most the records the table can hold and one byte more.
LoadReport ParseAdminFrom(ByteSource& source, std::uint64_t knownSize, AdminTable& table,
                          const LoadOptions& options = {});

// Fills the table from the bytes of a file. Reads nothing outside [data, data + size), never keeps
// more than MaxAdmins records and leaves every text field terminated.
LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table,
                          const LoadOptions& options = {});

// A damage finding in words, for any reader: "its record count -5 is below 0".
std::string DescribeDamage(const LoadReport& report, const Finding& finding);

// The digest a load with LoadOptions::fingerprint gives the file holding exactly these bytes.
std::uint64_t FingerprintOf(const unsigned char* data, std::size_t size);

// The exact bytes of a file holding the table: FileSizeFor(adminCount) of them.
std::vector<unsigned char> SerializeAdminFile(const AdminTable& table);

// Whether the two tables serialize to the same bytes, told without building them.
bool SameFileBytes(const AdminTable& a, const AdminTable& b);

} // namespace admin
