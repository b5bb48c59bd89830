// Runs a program as a separate process with its standard streams captured, the way a user's shell
// would run it, on every system the tests run on.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_run {

struct ProgramRun {
    std::string program;           // the executable
    std::vector<std::string> args; // after the program's name, UTF-8
    std::string folder;            // the working folder
    std::string inputPath;         // standard input comes from this file
    std::string outputPath;        // standard output goes to this file (made or emptied), not captured;
                                   // empty: captured
    int timeoutSeconds = 60;       // then the process is killed: a runaway never hangs the tests
    // Variables set for the process over those of the test (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // The address space the process may use. POSIX only: Windows has no limit to match it.
    std::optional<std::size_t> addressSpaceLimit;
    // Runs in the child between fork and exec (another limit, another user); false ends the child
    // with 126. POSIX only: a Windows process has no such moment, and a run that sets it fails.
    std::function<bool()> inChild;
};

struct ProgramResult {
    int exitCode = -1; // 128 + signal when killed on POSIX
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Throws std::runtime_error when the process cannot be started at all.
ProgramResult RunProgram(const ProgramRun& run);

} // namespace test_run
