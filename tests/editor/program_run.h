// The real admin-editor program run as a child process, with arguments, in a directory of the
// test's choosing, on the tests' X server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "x_windows.h"

namespace gui_test {

// The path of the admin-editor program: $ADMIN_EDITOR_PROGRAM, else the one this build made.
std::string EditorProgram();

// The program run as a child process in a directory, with arguments; its standard output and
// error go to a file of their own outside that directory. Still running at the end, it is
// terminated.
class ProgramRun {
  public:
    // environment: "NAME=value" entries that are added to, or replace, the test's own.
    ProgramRun(const std::string& program, const std::filesystem::path& dir,
               const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Running();
    // Waits, letting events run, until the program has ended; false if it still runs at the end.
    bool WaitForExit(int timeoutMs);
    // How it ended, once it has: the exit code, or nothing when a signal ended it.
    std::optional<int> ExitCode() const;
    std::string Output() const;
    // Its one viewable top-level window once it has shown one within the timeout.
    std::optional<TopLevelWindow> WaitForWindow(int timeoutMs);

  private:
    long pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::filesystem::path output_;
};

} // namespace gui_test
