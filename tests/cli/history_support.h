// What the history tests share: the versions a sandbox's history folder holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "os_support.h"
#include "sandbox.h"

namespace history_test {

using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::Sandbox;
using testing::HasSubstr;
using testing::Not;
using testing_support::Bytes;
namespace fs = std::filesystem;

inline const char* const kHistory = test_os::HistoryFolderName;

// The versions in the history folder, oldest first (their names sort by time and sequence).
inline std::vector<fs::path> Versions(const Sandbox& box)
{
    std::vector<fs::path> found;
    if (!fs::exists(box.Work() / kHistory))
        return found;
    for (const auto& e : fs::directory_iterator(box.Work() / kHistory)) {
        if (e.path().filename().string().rfind("20", 0) == 0)
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline int RecordCount(const Bytes& file)
{
    return file.size() < 4 ? -1 : static_cast<int>(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24);
}

inline void Ok(const RunResult& r)
{
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

} // namespace history_test
