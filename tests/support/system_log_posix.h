// A system log of the test's own. The programs a test runs see a socket in the test's folder as
// /dev/log, in a mount namespace of their own: no other process (another test's admindb, a real
// syslog client) reaches the socket, and the machine's /dev is never touched. Needs root.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "os_support_posix.h"

namespace test_os {

class PrivateSystemLog {
  public:
    // Binds the socket in `folder`, which must be the test's own.
    explicit PrivateSystemLog(const fs::path& folder) : socket_(folder / "system-log"), stash_(folder / "dev")
    {
        fs::create_directory(stash_);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socket_.string().size() >= sizeof address.sun_path)
            return;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            bound_ = ::chmod(socket_.c_str(), 0666) == 0;
    }
    ~PrivateSystemLog()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PrivateSystemLog(const PrivateSystemLog&) = delete;
    PrivateSystemLog& operator=(const PrivateSystemLog&) = delete;

    // Whether a child here can have a mount namespace of its own, and the socket is bound.
    bool Usable() const
    {
        return bound_ &&
               RunInChild([](std::string&) { return ::unshare(CLONE_NEWNS) == 0 ? 0 : 1; }).code == 0;
    }

    // For RunOptions::inChild: the child's /dev/log is this socket, or, with `listening` false, there
    // is no /dev/log at all. Runs before any other change of the child (a user to become, say).
    std::function<bool()> InChild(bool listening = true) const
    {
        const std::string socket = listening ? socket_.string() : std::string();
        const std::string stash = stash_.string();
        return [socket, stash] { return SeeAsDevLog(socket, stash); };
    }

    // Every message received so far, one per line.
    std::string Messages() const
    {
        std::string all;
        char buffer[8192];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all.append(buffer, static_cast<std::size_t>(n)) += '\n';
        return all;
    }

  private:
    // In a forked child: a private mount namespace whose /dev is a fresh tmpfs holding what the
    // real /dev holds (each entry bound back in place) but "log", which is `socket` when given.
    static bool SeeAsDevLog(const std::string& socket, const std::string& stash)
    {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("/dev", stash.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0)
            return false;
        DIR* dir = ::opendir(stash.c_str());
        if (!dir)
            return false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "log")
                continue;
            if (!BindBack(stash + "/" + name, "/dev/" + name)) {
                ::closedir(dir);
                return false;
            }
        }
        ::closedir(dir);
        if (!socket.empty() && !BindBack(socket, "/dev/log"))
            return false;
        return ::umount2(stash.c_str(), MNT_DETACH) == 0;
    }

    static bool BindBack(const std::string& from, const std::string& to)
    {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(4096);
            const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
            return n >= 0 && ::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(),
                                       to.c_str()) == 0;
        }
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(to.c_str(), 0755) != 0)
                return false;
        } else {
            const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }

    fs::path socket_;
    fs::path stash_;
    int fd_ = -1;
    bool bound_ = false;
};

} // namespace test_os
