// Reading and writing "admindb": a signed 32-bit little-endian record count, then that many
// 98-byte records. The file layer reports what happened; callers decide what the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin_record.h"

namespace admin {

inline constexpr const char* AdminFileName = "admindb";

// The file's record count: a signed 32-bit little-endian value.
std::int32_t ReadLe32(const unsigned char* p);

constexpr std::size_t FileSizeFor(int count)
{
    return 4 + RecordSize * static_cast<std::size_t>(count);
}

enum class LoadStatus {
    Loaded,     // the file was read; see the damage flags for anything that was mended
    NoFile,     // there is no file: an empty table
    Unreadable, // the file exists but could not be read: an empty table
};

struct LoadReport {
    LoadStatus status = LoadStatus::NoFile;
    std::string error; // the system's reason when Unreadable
    std::uint64_t fileSize = 0;
    std::int32_t declaredCount = 0; // the count the file holds (0 when it ends before one)
    // Damage found and mended while loading; none of these happens to a file this program wrote.
    bool shortHeader = false;   // the file ends before its 4-byte count: loaded as empty
    bool negativeCount = false; // loaded as empty
    bool countTooLarge = false; // only the first MaxAdmins records were kept
    bool truncated = false;     // ends inside the declared records: the whole ones were kept
    bool trailingBytes = false; // bytes after the last declared record, ignored
    int unterminatedFields = 0; // text fields without a zero byte, cut to their limit

    bool Damaged() const
    {
        return shortHeader || negativeCount || countTooLarge || truncated || trailingBytes ||
               unterminatedFields > 0;
    }
};

// Fills the table from the bytes of a file. Reads nothing outside [data, data + size), never keeps
// more than MaxAdmins records and leaves every text field terminated.
LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table);

// Empties the table, then reads it from the file at path.
LoadReport LoadAdminFile(AdminTable& table, const std::string& path = AdminFileName);

// The exact bytes of a file holding the table: FileSizeFor(adminCount) of them.
std::vector<unsigned char> SerializeAdminFile(const AdminTable& table);

struct SaveResult {
    bool ok = false;
    std::string error; // what failed and the system's reason, when not ok
    explicit operator bool() const { return ok; }
};

// Replaces the file at path with the table, atomically: the complete new content is written and
// synced to a temporary file beside the target, then renamed over it. On failure the old file is
// left exactly as it was and no temporary file remains. A symbolic link at path stays a link and
// its target is replaced.
SaveResult SaveAdminFile(const AdminTable& table, const std::string& path = AdminFileName);

// The same, for bytes already serialised.
SaveResult SaveFileAtomically(const std::string& path, const unsigned char* data, std::size_t size);

} // namespace admin
