// The command cases that admindb_cli_test.cpp runs, and what builds them: each case is one run of
// admindb in a sandbox with the exit status, the output and the file bytes it must leave behind.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "admindb_bytes.h"
#include "sandbox.h"

namespace cli_test {

using testing::HasSubstr;
using testing::Not;
using testing_support::FileBytes;
using testing_support::RecordFields;

// Catalogue indices used below.
inline constexpr int kGetposition = 0, kKick = 1, kBan = 2, kMute = 10;

inline std::vector<RecordFields> Trio()
{
    return {
        {"alice", "A-1", "alice-secret", {kKick, kBan}},
        {"bob", "B-2", "bob-secret", {}},
        {"carol", "", "", {kMute}},
    };
}

inline Bytes TrioBytes()
{
    return FileBytes(Trio());
}

inline Bytes Edited(std::vector<RecordFields> records,
                    const std::function<void(std::vector<RecordFields>&)>& edit)
{
    edit(records);
    return FileBytes(records);
}

// One raw byte of record `record` at `offset` inside it.
inline Bytes Poked(Bytes bytes, int record, std::size_t offset, unsigned char value)
{
    bytes[4 + testing_support::kRecordSize * static_cast<std::size_t>(record) + offset] = value;
    return bytes;
}

inline Bytes Shortened(Bytes bytes, std::size_t n)
{
    bytes.resize(bytes.size() - n);
    return bytes;
}

inline std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

inline std::vector<int> AllPermissions()
{
    std::vector<int> all(testing_support::kPermissionCount);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    return all;
}

// Names the first differing byte as record and offset instead of printing 98 kB.
inline testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(diff.first - actual.begin());
    auto failure = testing::AssertionFailure() << "file is " << actual.size() << " bytes, expected "
                                               << expected.size() << "; first difference at byte " << at;
    if (at >= 4)
        failure << " (record " << (at - 4) / testing_support::kRecordSize << ", offset "
                << (at - 4) % testing_support::kRecordSize << ")";
    return failure;
}

// Where the text holds something a terminal would act on: a control character other than the line
// feed that ends a line (C0, DEL, or C1 as UTF-8), or bytes that are not UTF-8. Empty when none.
inline std::string UnsafeForTerminal(const std::string& text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = at(i);
        const auto where = [&] { return "byte " + std::to_string(i) + " of:\n" + text.substr(0, 400); };
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return "control byte " + std::to_string(c) + " at " + where();
        if (c == 0xC2 && i + 1 < text.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F)
            return "C1 control at " + where();
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xE0) == 0xC0 ? 2
                                   : (c & 0xF0) == 0xE0 ? 3
                                   : (c & 0xF8) == 0xF0 ? 4
                                                        : 0;
        if (length == 0 || i + length > text.size())
            return "not UTF-8 at " + where();
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80)
                return "not UTF-8 at " + where();
        }
        i += length;
    }
    return {};
}

struct Case {
    std::string name;
    std::optional<Bytes> before; // "admindb" before the run; none: no file
    std::vector<std::string> args;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files; // more files in the directory
    int exitCode = 0;
    std::optional<std::string> exactOut;
    std::vector<std::string> outHas, errHas, nowhere; // nowhere: in neither stream
    std::optional<Bytes> after;                       // none: exactly as before
    bool manyErrorLines = false;
    bool exactBytesOut = false;  // standard output is CSV for a file, exact whatever it holds
    std::string inputPath;       // standard input from this file instead (/dev/zero)
    std::size_t maxErrBytes = 0; // when set, standard error is at most this long
    std::string outputPath;      // standard output to this file (/dev/full) instead
    // Sets the rest of the scene once the files are there (another user, a folder's mode: see
    // sandbox_posix.h); false where this system or this user cannot, and the case is skipped.
    std::function<bool(Sandbox&, RunOptions&)> scene;

    explicit Case(std::string n) : name(std::move(n)) {}
    Case& File(Bytes b) { return before = std::move(b), *this; }
    Case& Args(std::vector<std::string> a) { return args = std::move(a), *this; }
    Case& Input(std::string s) { return input = std::move(s), *this; }
    Case& With(std::string file, std::string content) { return files.emplace_back(file, content), *this; }
    Case& Exit(int code) { return exitCode = code, *this; }
    Case& Out(std::string s) { return outHas.push_back(std::move(s)), *this; }
    Case& OutIs(std::string s) { return exactOut = std::move(s), *this; }
    Case& Err(std::string s) { return errHas.push_back(std::move(s)), *this; }
    Case& Never(std::string s) { return nowhere.push_back(std::move(s)), *this; }
    Case& After(Bytes b) { return after = std::move(b), *this; }
    Case& ManyErrorLines() { return manyErrorLines = true, *this; }
    Case& ExactBytesOut() { return exactBytesOut = true, *this; }
    Case& InputFrom(std::string path) { return inputPath = std::move(path), *this; }
    Case& ErrAtMost(std::size_t bytes) { return maxErrBytes = bytes, *this; }
    Case& OutputTo(std::string path) { return outputPath = std::move(path), *this; }
    Case& Scene(std::function<bool(Sandbox&, RunOptions&)> set) { return scene = std::move(set), *this; }
};

inline std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

class CommandLine : public testing::TestWithParam<Case> {};

inline std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

} // namespace cli_test
