// RunProgram with fork and exec: the child gets its streams, folder and limits before the program
// starts, and the parent reads both output pipes until they close or the time is up.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

// Starts a program and collects its exit code and output in three stages. The argument and
// environment arrays are built first, so the forked child only has to set itself up and exec. A
// failed pipe or fork throws, but trouble in the child reaches the caller as an exit code: 126 for
// setup, 127 when execve returns. The parent then gathers output under one deadline and reaps the
// child last, which supplies the final code.
extern char** environ;

namespace test_run {

namespace {

// The test's environment with the run's variables over it, made before fork: the child then only
// calls execve.
std::vector<std::string> EnvironmentFor(const ProgramRun& run)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [setName, value] : run.environment)
            replaced = replaced || setName == name;
        if (!replaced)
            env.push_back(text);
    }
    for (const auto& [name, value] : run.environment)
        env.push_back(name + "=" + value);
    return env;
}

} // namespace

ProgramResult RunProgram(const ProgramRun& run)
{
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these descriptors out of the executed program; a stray copy of a writing
    // end would hold back the end of file the parent waits for.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> argv{run.program};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    // These pointers refer into argv's strings, so argv must stay unchanged until execve; the same
    // holds for cenv and env.
    std::vector<char*> cargv;
    for (std::string& arg : argv)
        cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = EnvironmentFor(run);
    std::vector<char*> cenv;
    for (std::string& entry : env)
        cenv.push_back(entry.data());
    cenv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open(run.inputPath.c_str(), O_RDONLY);
        // Both files are opened before chdir, so relative paths start from the test's folder, not
        // run.folder.
        const int out = run.outputPath.empty()
                            ? outPipe[1]
                            : ::open(run.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // dup2 leaves close-on-exec off on the copies, so streams 0 to 2 survive execve.
        if (in < 0 || out < 0 || ::chdir(run.folder.c_str()) != 0 || ::dup2(in, 0) < 0 ||
            ::dup2(out, 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            ::_exit(126);
        if (run.addressSpaceLimit) {
            const rlimit space{*run.addressSpaceLimit, *run.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &space) != 0)
                ::_exit(126);
        }
        if (run.inChild && !run.inChild())
            ::_exit(126);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ProgramResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at zero because a negative timeout would make poll wait forever.
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready == 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // Any event leads to a read, since a hang-up without data must still reach end of
            // file; poll skips entries set to -1.
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buf[65536];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Pipes are still open here only after a timeout or a failed poll.
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 128 + 9 = 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace test_run
