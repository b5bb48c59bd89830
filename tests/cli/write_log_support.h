// What the write log tests share: the log's path in a sandbox and `admindb log --json` read back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "history_support.h"

namespace history_test {

inline const char* const kWriteLog = "writes.log";

inline fs::path LogPath(const Sandbox& box)
{
    return box.Work() / kHistory / kWriteLog;
}

// The result of "admindb log --json [args]"; a failed run fails the test.
inline nlohmann::json LogJson(const Sandbox& box, std::vector<std::string> args = {},
                              const RunOptions& options = {})
{
    args.insert(args.begin(), "log");
    args.push_back("--json");
    const RunResult r = box.Run(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// The commands of the entries, newest first.
inline std::vector<std::string> Commands(const nlohmann::json& log)
{
    std::vector<std::string> commands;
    for (const auto& entry : log.value("entries", nlohmann::json::array()))
        commands.push_back(entry.value("command", ""));
    return commands;
}

} // namespace history_test
