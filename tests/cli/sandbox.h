// Runs the real admindb executable in a fresh directory of its own and captures what it does.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "admindb_bytes.h"
#include "os_support_posix.h"

namespace cli_test {

namespace fs = std::filesystem;
using testing_support::Bytes;

struct RunResult {
    int exitCode = -1; // 128 + signal when killed
    std::string out;
    std::string err;
    bool timedOut = false;
};

// The address-space limit every run gets: what the tool may use on any input. AddressSanitizer
// reserves terabytes of address space up front, so a sanitized build runs without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
inline constexpr rlim_t kAddressSpaceLimit = 64 * 1024 * 1024;

struct RunOptions {
    std::string input;                   // standard input
    std::string inputPath;               // or this file (/dev/zero, say) as standard input
    std::string outputPath;              // standard output to this file (/dev/full, say), not captured
    std::optional<rlim_t> fileSizeLimit; // RLIMIT_FSIZE for the child, SIGXFSZ left at its default
    std::optional<test_os::Identity> as; // the user to run as (only root can switch)
    std::string program = ADMINDB_PATH;  // the executable to run
    int timeoutSeconds = 60;             // then the child is killed: a runaway never hangs the tests
};

inline RunOptions Input(std::string input)
{
    RunOptions options;
    options.input = std::move(input);
    return options;
}

class Sandbox {
  public:
    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "admindb-cli-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    ~Sandbox()
    {
        std::error_code ignored;
        fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& Work() const { return work_; }
    const fs::path& Root() const { return root_; }

    void Write(const std::string& name, const Bytes& bytes) const
    {
        testing_support::WriteBytes(work_ / name, bytes);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        Write(name, Bytes(text.begin(), text.end()));
    }
    Bytes Read(const std::string& name) const { return testing_support::ReadBytes(work_ / name); }
    std::string ReadText(const std::string& name) const
    {
        const Bytes bytes = Read(name);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Exists(const std::string& name) const { return fs::exists(work_ / name); }

    // Lets other users reach the working directory, which gets `workPerms`, and returns a copy of
    // the tool that they can run (the build tree may sit where they cannot go, under /root, say).
    std::string ShareWithOtherUsers(fs::perms workPerms) const
    {
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(work_, workPerms);
        const fs::path program = root_ / "admindb-program";
        if (!fs::exists(program))
            fs::copy_file(ADMINDB_PATH, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        return program.string();
    }

    // Every name in the working directory, hidden ones (a left-over temporary file) included, but
    // the history folder.
    std::set<std::string> Files() const { return test_os::TempDir::EntriesOf(work_); }

    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const
    {
        fs::path inputPath = options.inputPath;
        if (inputPath.empty()) {
            inputPath = root_ / "stdin";
            testing_support::WriteBytes(inputPath, Bytes(options.input.begin(), options.input.end()));
        }

        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");

        std::vector<std::string> argv{options.program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& arg : argv)
            cargv.push_back(arg.data());
        cargv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            const int in = ::open(inputPath.c_str(), O_RDONLY);
            const int out =
                options.outputPath.empty() ? outPipe[1] : ::open(options.outputPath.c_str(), O_WRONLY);
            if (in < 0 || out < 0 || ::chdir(work_.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(errPipe[1], 2) < 0)
                ::_exit(126);
            const rlimit space{kAddressSpaceLimit, kAddressSpaceLimit};
            if (!kAddressSanitizer && ::setrlimit(RLIMIT_AS, &space) != 0)
                ::_exit(126);
            if (options.fileSizeLimit) {
                const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(126);
            }
            if (options.as && !test_os::Become(*options.as))
                ::_exit(126);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);

        RunResult result;
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
        while (open > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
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
        for (const pollfd& fd : fds) {
            if (fd.fd >= 0)
                ::close(fd.fd);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

  private:
    fs::path root_;
    fs::path work_;
};

} // namespace cli_test
