// The test helpers that only POSIX systems have: permission bits, other users, and forked
// children, which are how a test runs with less privilege or a smaller file size limit without
// changing the test process.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "os_support.h"

namespace test_os {

inline mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// What a forked child reported: its exit code (or -signal) and one line of text through a pipe.
struct ChildOutcome {
    int code = -1;
    std::string text;
};

// Runs body in a forked child; body returns the exit code and may fill text. The child ends with
// _exit so that nothing of the test process (gtest, sanitizer leak checks) runs twice.
inline ChildOutcome RunInChild(const std::function<int(std::string& text)>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        const int code = body(text);
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            outcome.text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return outcome;
}

// The n-th id from 1001 up (n from 0) that names neither a user nor a group on this machine: a test
// that acts as other users, or that expects a writer without a name, must not depend on which
// accounts the machine happens to have. The same n gives the same id for the whole run.
inline uid_t SpareId(unsigned n)
{
    unsigned seen = 0;
    for (uid_t id = 1001;; ++id) {
        if (::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr && seen++ == n)
            return id;
    }
}

// Another user for a child process to become, so that file permissions apply to it. The ids need
// no entry in the user database.
struct Identity {
    uid_t uid = 65534; // "nobody"
    gid_t gid = 65534;
    std::vector<gid_t> groups; // supplementary groups
};

// In a child (after fork, before anything else): become `who`. Only root can; a test running as
// another user stays who it is. Returns false when that fails.
inline bool Become(const Identity& who)
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setgid(who.gid) == 0 &&
           ::setuid(who.uid) == 0;
}

// In a child: become the unprivileged "nobody".
inline bool DropPrivileges()
{
    return Become(Identity{});
}

// Exit codes the children use besides their own results.
constexpr int kChildSetupFailed = 90;
constexpr int kChildCannotReach = 91; // the unprivileged user cannot reach the test directory

} // namespace test_os
