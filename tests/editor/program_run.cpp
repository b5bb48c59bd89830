/*
 * Starts a child with fork and execve, sends its output to a temporary file and follows it by
 * polling waitpid without blocking. When the constructor fails, pid_ stays at -1, which the other
 * methods take as not running. The poll that reaps the child keeps its status in ended_ and
 * status_, so Running or WaitForExit must have seen the end before ExitCode can report it.
 */
#include "program_run.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "admindb_bytes.h"
#include "editor_fixture.h"

namespace gui_test {

std::string EditorProgram()
{
    // Another build of the program (an installed one, say) can be tried with the same tests.
    if (const char* program = std::getenv("ADMIN_EDITOR_PROGRAM"))
        return program;
    return ADMIN_EDITOR_PROGRAM;
}

ProgramRun::ProgramRun(const std::string& program, const std::filesystem::path& dir,
                       const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    std::string outputTemplate =
        (std::filesystem::temp_directory_path() / "admin-editor-output-XXXXXX").string();
    // Close-on-exec drops this descriptor at execve; the copies dup2 makes on standard output and
    // error do not carry the flag and stay open.
    const int outputFd = ::mkostemp(outputTemplate.data(), O_CLOEXEC);
    if (outputFd < 0) {
        ADD_FAILURE() << "cannot make a file for the program's output";
        return;
    }
    output_ = outputTemplate;

    // Everything the child needs is prepared here: between fork and exec it may only call
    // functions that are safe in a copy of a threaded process.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change between here and execve.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // The name keeps its '=', so that a given "HOMEPAGE=x" does not displace an inherited
        // "HOME=/root", while a given "HOME=/tmp" does.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& given) { return given.rfind(name, 0) == 0; }))
            variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string where = dir.string();

    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips the exit handlers and stdio buffers copied from
    // the parent. ExitCode reports 126 when the directory or output could not be set, 127 when
    // execve failed.
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0 || ::dup2(outputFd, STDOUT_FILENO) < 0 ||
            ::dup2(outputFd, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    pid_ = pid;
}

ProgramRun::~ProgramRun()
{
    if (pid_ > 0 && Running()) {
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
        // A child that outlasts SIGTERM by three seconds is killed, then reaped by a blocking wait
        // so that no zombie stays.
        if (!WaitForExit(3000)) {
            ::kill(static_cast<pid_t>(pid_), SIGKILL);
            int status = 0;
            ::waitpid(static_cast<pid_t>(pid_), &status, 0);
        }
    }
    if (!output_.empty()) {
        std::error_code ec;
        std::filesystem::remove(output_, ec);
    }
}

bool ProgramRun::Running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once reaped, its pid may be reused, so ended_ prevents
    // a second wait or a late signal.
    if (::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_)) {
        ended_ = true;
        status_ = status;
    }
    return !ended_;
}

bool ProgramRun::WaitForExit(int timeoutMs)
{
    return WaitFor([this] { return !Running(); }, timeoutMs);
}

std::optional<int> ProgramRun::ExitCode() const
{
    if (ended_ && WIFEXITED(status_))
        return WEXITSTATUS(status_);
    return std::nullopt;
}

std::string ProgramRun::Output() const
{
    const testing_support::Bytes bytes = testing_support::ReadBytes(output_);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<TopLevelWindow> ProgramRun::WaitForWindow(int timeoutMs)
{
    std::vector<TopLevelWindow> windows;
    const bool shown = WaitFor(
        [&] {
            wxMilliSleep(20); // a new X connection per look: not in a tight loop
            windows = TopLevelWindowsOf(pid_);
            // The end of the program also stops the wait, so an early exit does not cost the whole
            // timeout; the window count is therefore checked again below.
            return windows.size() == 1 || !Running();
        },
        timeoutMs);
    if (!shown || windows.size() != 1)
        return std::nullopt;
    return windows.front();
}

} // namespace gui_test
