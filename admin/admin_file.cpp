#include "admin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace admin {

namespace {

void WriteLe32(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Gives a field with no zero byte its terminator in the last byte; true when it had none.
bool TerminateField(char* field, std::size_t width)
{
    // Every field this program writes ends in zero fill, so the last byte answers almost always.
    if (field[width - 1] == 0 || std::memchr(field, 0, width))
        return false;
    field[width - 1] = 0;
    return true;
}

std::string SystemError(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Follows symbolic links so that the link itself survives a save and its target is replaced.
// A dangling link resolves to the path it points at, which the save then creates. Nothing (with err
// set) when the links loop or cannot be read: renaming over the link would replace the link itself.
std::optional<std::string> ResolveLinks(std::string path, int& err)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || n == static_cast<ssize_t>(target.size())) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        const std::filesystem::path link(path);
        path = (target.front() == '/' || !link.has_parent_path()) ? target
                                                                  : (link.parent_path() / target).string();
    }
    err = ELOOP;
    return std::nullopt;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size, int& err)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::int32_t ReadLe32(const unsigned char* p)
{
    const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table)
{
    LoadReport report;
    report.status = LoadStatus::Loaded;
    report.fileSize = size;
    table.adminCount = 0;

    if (size < 4) {
        report.shortHeader = true;
        return report;
    }
    const std::int32_t count = ReadLe32(data);
    report.declaredCount = count;
    if (count < 0) {
        report.negativeCount = true;
        return report;
    }

    int kept = count;
    if (kept > MaxAdmins) {
        report.countTooLarge = true;
        kept = MaxAdmins;
    }
    const std::size_t whole = (size - 4) / RecordSize;
    if (whole < static_cast<std::size_t>(kept)) {
        report.truncated = true;
        kept = static_cast<int>(whole);
    }
    if (!report.countTooLarge && size > FileSizeFor(count))
        report.trailingBytes = true;

    std::memcpy(table.admins, data + 4, RecordSize * static_cast<std::size_t>(kept));
    for (int i = 0; i < kept; ++i) {
        AdminRecord& r = table.admins[i];
        report.unterminatedFields += TerminateField(r.name, NameWidth);
        report.unterminatedFields += TerminateField(r.id, IdWidth);
        report.unterminatedFields += TerminateField(r.password, PasswordWidth);
    }
    table.adminCount = kept;
    return report;
}

LoadReport LoadAdminFile(AdminTable& table, const std::string& path)
{
    table.adminCount = 0;
    LoadReport report;

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int openErr = errno;
        report.status = openErr == ENOENT ? LoadStatus::NoFile : LoadStatus::Unreadable;
        report.error = SystemError("cannot open \"" + path + "\"", openErr);
        return report;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        const int statErr = errno;
        report.status = LoadStatus::Unreadable;
        report.error = SystemError("cannot read \"" + path + "\"", statErr);
        return report;
    }
    if (!S_ISREG(st.st_mode)) {
        report.status = LoadStatus::Unreadable;
        report.error = SystemError("cannot read \"" + path + "\"", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return report;
    }

    // Nothing past the largest file the table can hold is needed; one more byte tells that
    // the file goes on.
    constexpr std::size_t capacity = FileSizeFor(MaxAdmins) + 1;
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]); // no need to zero it
    std::size_t got = 0;
    while (got < capacity) {
        const ssize_t n = ::read(fd.get(), bytes.get() + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int readErr = errno;
            report.status = LoadStatus::Unreadable;
            report.error = SystemError("cannot read \"" + path + "\"", readErr);
            return report;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    report = ParseAdminFile(bytes.get(), got, table);
    report.fileSize = static_cast<std::uint64_t>(st.st_size);
    return report;
}

std::vector<unsigned char> SerializeAdminFile(const AdminTable& table)
{
    const int count = table.adminCount < 0 ? 0 : std::min<int>(table.adminCount, MaxAdmins);
    std::vector<unsigned char> bytes(FileSizeFor(count));
    WriteLe32(bytes.data(), count);
    std::memcpy(bytes.data() + 4, table.admins, RecordSize * static_cast<std::size_t>(count));
    return bytes;
}

SaveResult SaveAdminFile(const AdminTable& table, const std::string& path)
{
    const std::vector<unsigned char> bytes = SerializeAdminFile(table);
    return SaveFileAtomically(path, bytes.data(), bytes.size());
}

// Written by hand rather than with wxTempFile or a truncating stream: the old file must stay
// complete until the new one is, so it is replaced only by rename, never removed first.
SaveResult SaveFileAtomically(const std::string& path, const unsigned char* data, std::size_t size)
{
    SaveResult result;
    int err = 0;
    const std::optional<std::string> resolved = ResolveLinks(path, err);
    if (!resolved) {
        result.error = SystemError("cannot replace \"" + path + "\"", err);
        return result;
    }
    const std::string& target = *resolved;

    struct stat old;
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) {
        result.error = SystemError("cannot replace \"" + target + "\"", EISDIR);
        return result;
    }

    const std::filesystem::path targetPath(target);
    const std::string dir = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
    std::string temp = dir + "/." + targetPath.filename().string() + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        err = errno;
        result.error = SystemError("cannot create a temporary file in \"" + dir + "\"", err);
        return result;
    }

    const auto fail = [&](const std::string& what, int err) {
        ::close(fd.release());
        ::unlink(temp.c_str());
        result.error = SystemError(what, err);
        return result;
    };

    if (!WriteAll(fd.get(), data, size, err))
        return fail("cannot write the new \"" + target + "\"", err);
    if (hadOld) {
        // Keep the owner where we may (only root may give a file away) and the permission bits.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd.get(), old.st_uid, old.st_gid);
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            err = errno;
            return fail("cannot set the mode of the new \"" + target + "\"", err);
        }
    } else if (::fchmod(fd.get(), NewFileMode()) != 0) {
        err = errno;
        return fail("cannot set the mode of the new \"" + target + "\"", err);
    }
    if (::fsync(fd.get()) != 0) {
        err = errno;
        return fail("cannot write the new \"" + target + "\" to disk", err);
    }
    if (::close(fd.release()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        result.error = SystemError("cannot write the new \"" + target + "\"", err);
        return result;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        result.error = SystemError("cannot replace \"" + target + "\"", err);
        return result;
    }

    // Make the rename itself durable. The new file is already complete and in place, so a
    // directory that cannot be synced (some file systems refuse) does not undo the save.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        (void)::fsync(dirFd.get());

    result.ok = true;
    return result;
}

} // namespace admin
