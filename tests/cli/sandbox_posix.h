// What only a POSIX system lets a test do to the admindb it runs: a smaller file size limit, another
// user, a copy of the tool that user may run.
#pragma once

#include <sys/resource.h>

#include "os_support.h"
#include "sandbox.h"

namespace cli_test {

// For RunOptions::inChild: RLIMIT_FSIZE for the child, SIGXFSZ left at its default.
inline std::function<bool()> FileSizeLimit(rlim_t bytes)
{
    return [bytes] {
        const rlimit limit{bytes, bytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

// For RunOptions::inChild: the user to run as (only root can switch).
inline std::function<bool()> RunningAs(test_os::Identity who)
{
    return [who] { return test_os::Become(who); };
}

// Lets other users reach the working directory, which gets `workPerms`, and returns a copy of the
// tool that they can run (the build tree may sit where they cannot go, under /root, say).
inline std::string ShareWithOtherUsers(const Sandbox& box, fs::perms workPerms)
{
    fs::permissions(box.Root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(box.Work(), workPerms);
    const fs::path program = box.Root() / "admindb-program";
    if (!fs::exists(program))
        fs::copy_file(ADMINDB_PATH, program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program.string();
}

} // namespace cli_test
