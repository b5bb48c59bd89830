/*
 * Turns "admindb" bytes into text lines and builds a test failure from the lines that differ.
 * DescribeAdminDb reads a four-byte count, then walks fixed-size records by the offsets in
 * testing_support, with FieldText and Escaped making each text field printable. SameAdminDb
 * decides by the raw bytes alone and describes both sides only when they differ.
 */
#include "admindb_describe.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace gui_test {

namespace {

std::string Escaped(const unsigned char* data, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = data[i];
        // Backslash and quote are escaped too, so neither can be mistaken for an escape or a
        // field's end: byte 0x0A gives \x0A, a backslash \x5C.
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string FieldText(const unsigned char* field, std::size_t width)
{
    // Only zeros at the end go: one between characters stays as \x00, and an all-zero field gives
    // "".
    while (width > 0 && field[width - 1] == 0)
        --width;
    return "\"" + Escaped(field, width) + "\"";
}

} // namespace

std::vector<std::string> DescribeAdminDb(const testing_support::Bytes& bytes)
{
    namespace ts = testing_support;
    std::vector<std::string> lines;
    if (bytes.size() < 4) {
        lines.push_back("short file: " + Escaped(bytes.data(), bytes.size()));
        return lines;
    }
    // Little-endian. The top byte is widened first, since 0x80 or more shifted by 24 does not fit
    // an int; FF FF FF FF prints as "count -1".
    const std::uint32_t count =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    lines.push_back("count " + std::to_string(static_cast<std::int32_t>(count)));
    std::size_t at = 4;
    // The size, not the count, bounds the loop, so records show even where the count disagrees.
    for (int r = 0; at + ts::kRecordSize <= bytes.size(); ++r, at += ts::kRecordSize) {
        const unsigned char* rec = bytes.data() + at;
        std::string line = "record " + std::to_string(r) + ": name " +
                           FieldText(rec + ts::kNameOffset, ts::kNameWidth) + ", id " +
                           FieldText(rec + ts::kIdOffset, ts::kIdWidth) + ", password " +
                           FieldText(rec + ts::kPasswordOffset, ts::kPasswordWidth) + ", permissions {";
        for (std::size_t p = 0; p < ts::kPermissionCount; ++p) {
            if (const unsigned char b = rec[ts::kPermissionsOffset + p])
                line += " " + std::to_string(p) + "=" + std::to_string(b);
        }
        lines.push_back(line + " }");
    }
    if (at < bytes.size())
        lines.push_back("trailing bytes: " + Escaped(bytes.data() + at, bytes.size() - at));
    return lines;
}

::testing::AssertionResult SameAdminDb(const testing_support::Bytes& actualBytes,
                                       const testing_support::Bytes& expected)
{
    if (actualBytes == expected)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> actual = DescribeAdminDb(actualBytes);
    const std::vector<std::string> wanted = DescribeAdminDb(expected);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "\"admindb\" differs (" << actualBytes.size() << " bytes, expected " << expected.size() << ")";
    int shown = 0;
    // Lines are paired by index, and the longer side's extra lines face "(nothing)".
    for (std::size_t i = 0; i < std::max(actual.size(), wanted.size()) && shown < 8; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        const std::string w = i < wanted.size() ? wanted[i] : "(nothing)";
        if (a != w) {
            failure << "\n  is:        " << a << "\n  should be: " << w;
            ++shown;
        }
    }
    return failure;
}

} // namespace gui_test
