// Builds "admindb" file bytes by hand, from the documented layout rather than from the library,
// so that a fault in the library's layout cannot hide in the fixtures too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kRecordSize = 98;
inline constexpr std::size_t kNameOffset = 0, kNameWidth = 21;
inline constexpr std::size_t kIdOffset = 21, kIdWidth = 25;
inline constexpr std::size_t kPasswordOffset = 46, kPasswordWidth = 21;
inline constexpr std::size_t kPermissionsOffset = 67, kPermissionCount = 31;

struct RecordFields {
    std::string name; // raw stored bytes (Windows-1252), at most the field width
    std::string id;
    std::string password;
    std::vector<int> granted; // permission indices stored as 1
};

inline void PutField(Bytes& out, std::size_t at, std::size_t width, const std::string& value)
{
    for (std::size_t i = 0; i < width && i < value.size(); ++i)
        out[at + i] = static_cast<unsigned char>(value[i]);
}

// One 98-byte record, zero-filled past each value.
inline Bytes RecordBytes(const RecordFields& r)
{
    Bytes out(kRecordSize, 0);
    PutField(out, kNameOffset, kNameWidth, r.name);
    PutField(out, kIdOffset, kIdWidth, r.id);
    PutField(out, kPasswordOffset, kPasswordWidth, r.password);
    for (const int p : r.granted)
        out[kPermissionsOffset + static_cast<std::size_t>(p)] = 1;
    return out;
}

inline void AppendLe32(Bytes& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// A file: the count (by default the number of records) followed by the records.
inline Bytes FileBytes(const std::vector<RecordFields>& records, std::optional<std::int32_t> count = {})
{
    Bytes out;
    AppendLe32(out, count.value_or(static_cast<std::int32_t>(records.size())));
    for (const RecordFields& r : records) {
        const Bytes rec = RecordBytes(r);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// n records named "admin0", "admin1", ... with ids "id0", ... and passwords "pw0", ...
inline std::vector<RecordFields> NumberedRecords(int n)
{
    std::vector<RecordFields> records;
    records.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        records.push_back(
            {"admin" + std::to_string(i), "id" + std::to_string(i), "pw" + std::to_string(i), {}});
    return records;
}

inline Bytes NumberedFileBytes(int n)
{
    return FileBytes(NumberedRecords(n));
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing_support
