// The file-system seam on POSIX systems.
#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "file_system.h"

namespace admin::fs {

namespace {

int Fd(const FileHandle& handle)
{
    return static_cast<int>(handle.Get());
}

std::string Reason(int err)
{
    return std::strerror(err);
}

bool Fail(Failure& failure, int err)
{
    failure.reason = Reason(err);
    failure.missing = err == ENOENT;
    failure.denied = err == EACCES || err == EPERM;
    return false;
}

FileInfo InfoFrom(const struct stat& st)
{
    FileInfo info;
    info.kind = S_ISREG(st.st_mode)   ? Kind::Regular
                : S_ISDIR(st.st_mode) ? Kind::Directory
                : S_ISLNK(st.st_mode) ? Kind::Link
                                      : Kind::Other;
    info.stamp.device = static_cast<std::uint64_t>(st.st_dev);
    info.stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    info.stamp.size = static_cast<std::uint64_t>(st.st_size);
    info.stamp.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    info.stamp.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.mode = st.st_mode & 07777;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    return info;
}

// What libacl read, in the plain form of file_system.h, and freed. Nothing where it is none (the
// file system has no ACLs, or this one names nobody beyond the bits).
Acl AclFrom(acl_t acl)
{
    Acl plain;
    if (!acl)
        return plain;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t set;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &set) != 0)
            continue;
        const std::uint32_t perms = (::acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) |
                                    (::acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
                                    (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
        if (tag == ACL_GROUP_OBJ) {
            plain.owningGroup = perms;
        } else if (tag == ACL_MASK) {
            plain.extended = true;
        } else if (tag == ACL_USER || tag == ACL_GROUP) {
            void* qualifier = ::acl_get_qualifier(entry);
            if (!qualifier)
                continue;
            static_assert(sizeof(uid_t) == sizeof(gid_t));
            plain.named.push_back({tag == ACL_GROUP, *static_cast<const uid_t*>(qualifier), perms});
            ::acl_free(qualifier);
            plain.extended = true;
        }
    }
    ::acl_free(acl);
    return plain.extended ? plain : Acl{};
}

constexpr const char* AccessAclName = "system.posix_acl_access";
constexpr const char* DefaultAclName = "system.posix_acl_default";

// The ACLs of what `at` names (a path, through links, as stat takes it), for a regular file or a
// folder: the only ones the library keeps anything in. Most files have none: one call tells, and
// libacl is asked only for those that have.
void AddAcls(FileInfo& info, const std::string& at)
{
    if (info.kind != Kind::Regular && info.kind != Kind::Directory)
        return;
    if (::getxattr(at.c_str(), AccessAclName, nullptr, 0) > 0)
        info.acl = AclFrom(::acl_get_file(at.c_str(), ACL_TYPE_ACCESS));
    if (info.kind == Kind::Directory && ::getxattr(at.c_str(), DefaultAclName, nullptr, 0) > 0)
        info.defaultAcl = AclFrom(::acl_get_file(at.c_str(), ACL_TYPE_DEFAULT));
}

// An open file's or folder's ACLs. A default ACL is read through the descriptor's name in /proc:
// libacl reads it by path only.
void AddAcls(FileInfo& info, int fd)
{
    if (info.kind != Kind::Regular && info.kind != Kind::Directory)
        return;
    if (::fgetxattr(fd, AccessAclName, nullptr, 0) > 0)
        info.acl = AclFrom(::acl_get_fd(fd));
    if (info.kind == Kind::Directory && ::fgetxattr(fd, DefaultAclName, nullptr, 0) > 0)
        info.defaultAcl =
            AclFrom(::acl_get_file(("/proc/self/fd/" + std::to_string(fd)).c_str(), ACL_TYPE_DEFAULT));
}

bool AddEntry(acl_t& acl, acl_tag_t tag, const std::uint32_t* id, std::uint32_t perms)
{
    acl_entry_t entry;
    acl_permset_t set;
    if (::acl_create_entry(&acl, &entry) != 0 || ::acl_set_tag_type(entry, tag) != 0 ||
        (id && ::acl_set_qualifier(entry, id) != 0) || ::acl_get_permset(entry, &set) != 0 ||
        ::acl_clear_perms(set) != 0)
        return false;
    return (!(perms & 4) || ::acl_add_perm(set, ACL_READ) == 0) &&
           (!(perms & 2) || ::acl_add_perm(set, ACL_WRITE) == 0) &&
           (!(perms & 1) || ::acl_add_perm(set, ACL_EXECUTE) == 0);
}

// The libacl form of bits and an extended ACL (nothing on failure, errno set).
acl_t AclOf(std::uint32_t mode, const Acl& plain)
{
    acl_t acl = ::acl_init(static_cast<int>(4 + plain.named.size()));
    bool ok = acl && AddEntry(acl, ACL_USER_OBJ, nullptr, (mode >> 6) & 7) &&
              AddEntry(acl, ACL_GROUP_OBJ, nullptr, plain.owningGroup & 7) &&
              AddEntry(acl, ACL_MASK, nullptr, (mode >> 3) & 7) &&
              AddEntry(acl, ACL_OTHER, nullptr, mode & 7);
    for (const AclEntry& e : plain.named)
        ok = ok && AddEntry(acl, e.group ? ACL_GROUP : ACL_USER, &e.id, e.perms & 7);
    if (!ok && acl) {
        const int err = errno;
        ::acl_free(acl);
        errno = err;
        return nullptr;
    }
    return acl;
}

bool SetPermissionsOf(int fd, std::uint32_t mode, const Acl& acl, Failure& failure)
{
    const mode_t bits = mode & 0777;
    // The bits alone where there is no ACL to set nor one to remove: the common case, one call.
    if (!acl.extended && ::fgetxattr(fd, AccessAclName, nullptr, 0) <= 0)
        return ::fchmod(fd, bits) == 0 || Fail(failure, errno);
    acl_t made = acl.extended ? AclOf(bits, acl) : ::acl_from_mode(bits);
    if (!made)
        return Fail(failure, errno);
    const int set = ::acl_set_fd(fd, made);
    const int err = errno;
    ::acl_free(made);
    if (set == 0)
        return true;
    if (err == ENOTSUP || err == EOPNOTSUPP)
        return ::fchmod(fd, acl.extended ? bits & 0700 : bits) == 0 || Fail(failure, errno);
    return Fail(failure, err);
}

} // namespace

struct Access {
    static File Wrap(int fd)
    {
        File file;
        file.handle_ = FileHandle(fd);
        return file;
    }
    static int Get(const File& file) { return Fd(file.handle_); }
};

void FileHandleKind::Close(std::intptr_t handle) noexcept
{
    ::close(static_cast<int>(handle));
}

// Closing the descriptor drops the lock.
void TurnHandleKind::Close(std::intptr_t handle) noexcept
{
    ::close(static_cast<int>(handle));
}

namespace {

// Reads until size bytes, the end or an error, through read(at, count) for what is still missing.
template <typename Read>
std::optional<std::size_t> ReadFully(void* into, std::size_t size, Failure& failure, Read read)
{
    auto* p = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(p + got, got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(failure, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

std::optional<std::size_t> File::ReadUpTo(void* into, std::size_t size, Failure& failure)
{
    const int fd = Fd(handle_);
    return ReadFully(into, size, failure, [fd](unsigned char* to, std::size_t, std::size_t count) {
        return ::read(fd, to, count);
    });
}

std::optional<std::size_t> File::ReadUpToAt(std::uint64_t offset, void* into, std::size_t size,
                                            Failure& failure)
{
    const int fd = Fd(handle_);
    return ReadFully(into, size, failure,
                     [fd, offset](unsigned char* to, std::size_t got, std::size_t count) {
                         return ::pread(fd, to, count, static_cast<off_t>(offset + got));
                     });
}

bool File::WriteAll(const void* data, std::size_t size, Failure& failure)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(Fd(handle_), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(failure, errno);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::WriteAllAt(std::uint64_t offset, const void* data, std::size_t size, Failure& failure)
{
    if (::lseek(Fd(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
        return Fail(failure, errno);
    return WriteAll(data, size, failure);
}

bool File::Truncate(std::uint64_t size, Failure& failure)
{
    while (::ftruncate(Fd(handle_), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR)
            return Fail(failure, errno);
    }
    return true;
}

bool File::Sync(Failure& failure)
{
    return ::fsync(Fd(handle_)) == 0 || Fail(failure, errno);
}

bool File::Close(Failure& failure)
{
    return ::close(static_cast<int>(handle_.Release())) == 0 || Fail(failure, errno);
}

FileInfo File::Info() const
{
    struct stat st;
    if (::fstat(Fd(handle_), &st) != 0)
        return {};
    FileInfo info = InfoFrom(st);
    AddAcls(info, Fd(handle_));
    return info;
}

namespace {

// `dir` is AT_FDCWD for a path, or an open folder for one of its entries.
std::optional<File> OpenRegularForReading(int dir, const std::string& path, int flags, FileInfo& info,
                                          Failure& failure)
{
    // Non-blocking, so that a FIFO without a writer cannot hang the caller before it is told apart.
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        const int follow = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        info = ::fstatat(dir, path.c_str(), &st, follow) == 0 ? InfoFrom(st) : FileInfo{};
        Fail(failure, err);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    info = file.Info();
    if (info.kind != Kind::Regular)
        return std::nullopt;
    // O_NONBLOCK does not change reads of a regular file, so it can stay.
    return file;
}

} // namespace

std::optional<File> OpenForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(AT_FDCWD, path, 0, info, failure);
}

std::optional<File> OpenEntryForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(AT_FDCWD, path, O_NOFOLLOW, info, failure);
}

std::optional<File> OpenForWritingInPlace(const std::string& path, Failure& failure)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(failure, errno);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    if (file.Info().kind != Kind::Regular) {
        Fail(failure, EINVAL);
        return std::nullopt;
    }
    return file;
}

std::optional<File> CreateUnique(const std::string& prefix, std::string& name, Failure& failure)
{
    std::string pattern = prefix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(failure, errno);
        return std::nullopt;
    }
    name = pattern;
    return Access::Wrap(fd);
}

FileInfo Inspect(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    FileInfo info = InfoFrom(st);
    AddAcls(info, path);
    return info;
}

FileInfo InspectEntry(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    FileInfo info = InfoFrom(st); // a link's target's ACL is not the link's: none is read for it
    AddAcls(info, path);
    return info;
}

std::optional<std::string> ResolveLinks(const std::string& start, Failure& failure)
{
    std::string path = start;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || n == static_cast<ssize_t>(target.size())) {
            Fail(failure, n < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        const std::string folder = FolderOf(path);
        path = (target.front() == '/' || path.find('/') == std::string::npos) ? target : Join(folder, target);
    }
    Fail(failure, ELOOP);
    return std::nullopt;
}

bool SetOwner(File& file, std::uint32_t owner, std::uint32_t group, Failure& failure)
{
    const FileInfo now = file.Info();
    if (now.owner == owner && now.group == group)
        return true;
    const uid_t newOwner = now.owner == owner ? static_cast<uid_t>(-1) : owner;
    const gid_t newGroup = now.group == group ? static_cast<gid_t>(-1) : group;
    return ::fchown(Access::Get(file), newOwner, newGroup) == 0 || Fail(failure, errno);
}

bool SetPermissions(File& file, std::uint32_t mode, const Acl& acl, Failure& failure)
{
    return SetPermissionsOf(Access::Get(file), mode, acl, failure);
}

bool MemberOf(std::uint32_t user, std::uint32_t group)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name)
        return false;
    if (found->pw_gid == group)
        return true;
    // Bounded: a user in more groups than this is asked no further, and counts as not a member.
    std::vector<gid_t> groups(256);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        return false;
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), static_cast<gid_t>(group)) != groups.end();
}

std::uint32_t ProcessUser()
{
    return ::geteuid();
}

bool MakeFolder(const std::string& path, Failure& failure)
{
    return ::mkdir(path.c_str(), 0700) == 0 || Fail(failure, errno);
}

namespace {

bool SetFolderAccessOf(int fd, const FileInfo& like, std::uint32_t mode, const Acl& acl, Failure& failure)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Fail(failure, errno);
    bool groupKept = st.st_gid == like.group;
    if (st.st_uid != like.owner || !groupKept) {
        if (::fchown(fd, like.owner, like.group) == 0)
            groupKept = true;
        else if (!groupKept && ::fchown(fd, static_cast<uid_t>(-1), like.group) == 0)
            groupKept = true;
    }
    // Without the group the mask goes too, and with it every named entry.
    const mode_t wanted = groupKept ? mode : mode & ~std::uint32_t{070};
    FileInfo now = InfoFrom(st);
    now.kind = Kind::Directory;
    AddAcls(now, fd);
    if ((st.st_mode & 07777) != wanted || now.acl != acl) {
        if (!SetPermissionsOf(fd, wanted, acl, failure))
            return false;
    }
    if (now.defaultAcl.extended && ::fremovexattr(fd, DefaultAclName) != 0 && errno != ENODATA)
        return Fail(failure, errno);
    return true;
}

} // namespace

std::string UserName(std::uint32_t owner)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(owner);
}

bool SetNewFileMode(File& file, Failure& failure)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(Access::Get(file), 0666 & ~mask) == 0 || Fail(failure, errno);
}

bool Replace(const std::string& from, const std::string& to, Failure& failure)
{
    return ::rename(from.c_str(), to.c_str()) == 0 || Fail(failure, errno);
}

bool Link(const std::string& existing, const std::string& name, Failure& failure)
{
    return ::link(existing.c_str(), name.c_str()) == 0 || Fail(failure, errno);
}

bool Remove(const std::string& path, Failure& failure)
{
    return ::unlink(path.c_str()) == 0 || Fail(failure, errno);
}

void SyncFolder(const std::string& folder)
{
    // Some file systems refuse to sync a folder; the rename is done either way.
    const FileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsOpen())
        (void)::fsync(Fd(fd));
}

namespace {

// Lists and closes dir.
std::optional<Names> ListNames(DIR* dir, const std::string& prefix, Failure& failure)
{
    Names names;
    for (;;) {
        errno = 0; // readdir tells the end from an error only by errno
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        Fail(failure, err);
        return std::nullopt;
    }
    return names;
}

} // namespace

std::optional<Names> NamesStartingWith(const std::string& folder, const std::string& prefix, Failure& failure)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        Fail(failure, errno);
        return std::nullopt;
    }
    return ListNames(dir, prefix, failure);
}

std::optional<Folder> Folder::Open(const std::string& path, Failure& failure)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A symbolic link in its place is refused as what it is not: a folder.
        Fail(failure, errno == ELOOP ? ENOTDIR : errno);
        return std::nullopt;
    }
    Folder folder;
    folder.path_ = path;
    folder.handle_ = FileHandle(fd);
    return folder;
}

FileInfo Folder::Info() const
{
    struct stat st;
    if (::fstat(Fd(handle_), &st) != 0)
        return {};
    FileInfo info = InfoFrom(st);
    AddAcls(info, Fd(handle_));
    return info;
}

FileInfo Folder::InspectEntry(const std::string& name) const
{
    struct stat st;
    if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    FileInfo info = InfoFrom(st);
    // Through this very folder, by its descriptor's name: libacl reads by path or descriptor only.
    AddAcls(info, "/proc/self/fd/" + std::to_string(Fd(handle_)) + "/" + name);
    return info;
}

std::optional<Names> Folder::NamesStartingWith(const std::string& prefix, Failure& failure) const
{
    // A listing of its own: the folder's handle keeps no position between listings.
    FileHandle fd(::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd.IsOpen() ? ::fdopendir(Fd(fd)) : nullptr;
    if (!dir) {
        Fail(failure, errno);
        return std::nullopt;
    }
    fd.Release(); // the listing closes it
    return ListNames(dir, prefix, failure);
}

std::optional<File> Folder::OpenEntryForReading(const std::string& name, FileInfo& info,
                                                Failure& failure) const
{
    return OpenRegularForReading(Fd(handle_), name, O_NOFOLLOW, info, failure);
}

std::optional<File> Folder::OpenEntryForAppending(const std::string& name, bool& created, FileInfo& info,
                                                  Failure& failure) const
{
    created = false;
    // Non-blocking: a FIFO with no reader fails at once (ENXIO), one with a reader is refused below.
    constexpr int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(Fd(handle_), name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(Fd(handle_), name.c_str(), flags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        info =
            ::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? InfoFrom(st) : FileInfo{};
        Fail(failure, err == ELOOP ? EINVAL : err);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    info = file.Info();
    if (info.kind != Kind::Regular) {
        Fail(failure, EINVAL);
        return std::nullopt;
    }
    return file;
}

std::optional<File> Folder::CreateUnique(const std::string& prefix, std::string& name, Failure& failure) const
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            Fail(failure, errno);
            return std::nullopt;
        }
        std::string candidate = prefix;
        for (const unsigned char r : random)
            candidate += letters[r % (sizeof letters - 1)];
        const int fd = ::openat(Fd(handle_), candidate.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return Access::Wrap(fd);
        }
        if (errno != EEXIST) {
            Fail(failure, errno);
            return std::nullopt;
        }
    }
    Fail(failure, EEXIST);
    return std::nullopt;
}

bool Folder::Link(const std::string& existing, const std::string& name, Failure& failure) const
{
    return ::linkat(AT_FDCWD, existing.c_str(), Fd(handle_), name.c_str(), 0) == 0 || Fail(failure, errno);
}

bool Folder::Replace(const std::string& from, const std::string& to, Failure& failure) const
{
    return ::renameat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str()) == 0 || Fail(failure, errno);
}

bool Folder::Remove(const std::string& name, Failure& failure) const
{
    return ::unlinkat(Fd(handle_), name.c_str(), 0) == 0 || Fail(failure, errno);
}

bool Folder::SetAccess(const FileInfo& like, std::uint32_t mode, const Acl& acl, Failure& failure) const
{
    return SetFolderAccessOf(Fd(handle_), like, mode, acl, failure);
}

void Folder::Sync() const
{
    (void)::fsync(Fd(handle_)); // some file systems refuse to sync a folder
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

using Clock = std::chrono::steady_clock;

// No writer holds the turn this long (it is what a writer waits by default before it gives up).
constexpr auto TurnTakenOverAfter = std::chrono::seconds(10);

// flock(LOCK_EX) on fd, tried until the deadline with pauses growing to 50 ms.
TurnLock::Outcome LockBy(int fd, Clock::time_point deadline, Failure& failure)
{
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK) {
            Fail(failure, err);
            return TurnLock::Outcome::Failed;
        }
        if (Clock::now() >= deadline)
            return TurnLock::Outcome::Busy;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return TurnLock::Outcome::Held;
}

struct TurnFile {
    FileHandle file;
    bool missing = false; // nothing by its name
    bool refused = false; // something that is not a regular file: never used, never waited on
};

// Opened for writing only: its bits are write bits for those who may write the admin file, so
// nobody else can open it at all, and so nobody else can lock it. Never through a link, and never
// blocking on a FIFO.
TurnFile OpenTurnFile(const std::string& path, Failure& failure)
{
    TurnFile turn;
    turn.file = FileHandle(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int err = errno;
    const std::string name = "\"" + BaseNameOf(path) + "\"";
    struct stat st;
    if (turn.file.IsOpen() && ::fstat(Fd(turn.file), &st) == 0 && S_ISREG(st.st_mode))
        return turn;
    if (turn.file.IsOpen() || err == ELOOP || err == EISDIR || err == ENXIO) {
        turn.file = FileHandle();
        turn.refused = true;
        failure.reason = name + (err == ELOOP    ? " is a symbolic link, not a regular file"
                                 : err == EISDIR ? " is a folder, not a regular file"
                                                 : " is not a regular file");
        return turn;
    }
    Fail(failure, err);
    failure.reason = name + ": " + failure.reason;
    turn.missing = failure.missing;
    return turn;
}

// A lock on a turn file that is no longer under its name (removed or replaced while it was waited
// for) orders nobody.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whether the open turn file has exactly `access`'s owner, group and bits.
bool HasAccess(int fd, const FileInfo& access)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_uid == access.owner && st.st_gid == access.group &&
           (st.st_mode & 07777) == (access.mode & 07777);
}

// Gives a file just made (with no bits yet) `access`'s owner, group and bits; false when the writer
// may not.
bool GiveAccess(int fd, const FileInfo& access)
{
    struct stat st;
    bool given = ::fstat(fd, &st) == 0;
    if (given && (st.st_uid != access.owner || st.st_gid != access.group))
        given = ::fchown(fd, st.st_uid == access.owner ? static_cast<uid_t>(-1) : access.owner,
                         st.st_gid == access.group ? static_cast<gid_t>(-1) : access.group) == 0;
    return given && ::fchmod(fd, static_cast<mode_t>(access.mode & 07777)) == 0;
}

// A new turn file beside the one at turnPath, under a name of its own, with `access` and locked by
// this writer before anyone can find it by the turn file's name. False where the writer may not.
bool FreshTurnFile(const std::string& turnPath, const FileInfo& access, FileHandle& fd, std::string& name)
{
    // ".X.tmp-turn-...": under the prefix of a save's temporary files, which the next save of X
    // removes, so that a writer killed here leaves nothing behind.
    const std::string base = BaseNameOf(turnPath); // ".X.turn"
    name = Join(FolderOf(turnPath), base.substr(0, base.size() - 5) + ".tmp-turn-XXXXXX");
    fd = FileHandle(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.IsOpen())
        return false;
    if (::fchmod(Fd(fd), 0) == 0 && GiveAccess(Fd(fd), access) && ::flock(Fd(fd), LOCK_EX | LOCK_NB) == 0)
        return true;
    (void)::unlink(name.c_str());
    return false;
}

// Under a turn file that had other access than `access` (whoever could open it then may still hold
// it open, and lock it whenever he likes): a fresh one takes its name, so that the turn passes on to
// it without a gap and a lock on the old one orders nobody. Where the writer may not make it, the old
// one stays.
void Renew(const std::string& turnPath, const FileInfo& access, FileHandle& held)
{
    FileHandle fd;
    std::string name;
    if (!FreshTurnFile(turnPath, access, fd, name))
        return;
    if (::rename(name.c_str(), turnPath.c_str()) != 0) {
        (void)::unlink(name.c_str());
        return;
    }
    held = std::move(fd); // and the old one's lock goes
}

// A turn file with other access than its folder gives, held by someone for longer than any writer
// holds it: someone who could open it while the folder let him and who may no longer write the
// folder. A fresh one takes its place, but only if the old one is still under the name at that very
// instant (an exchange of the two names, undone otherwise), so that two writers taking over at once
// never both hold a turn.
enum class TakenOver { Held, Replaced, NotMade };
TakenOver TakeOver(const std::string& turnPath, int old, const FileInfo& access, FileHandle& held)
{
    FileHandle fd;
    std::string name;
    if (!FreshTurnFile(turnPath, access, fd, name))
        return TakenOver::NotMade;
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, turnPath.c_str(), RENAME_EXCHANGE) != 0) {
        (void)::unlink(name.c_str());
        return TakenOver::NotMade;
    }
    const bool tookOld = StillNamed(old, name);
    if (!tookOld)
        (void)::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, turnPath.c_str(), RENAME_EXCHANGE);
    (void)::unlink(name.c_str()); // the old turn file, or the fresh one given back
    if (!tookOld)
        return TakenOver::Replaced;
    held = std::move(fd);
    return TakenOver::Held;
}

enum class Made { Held, Busy, Taken, NotMade };

// Under the folder's lock: creates the turn file with exactly `access`'s owner, group and bits and
// locks it, or leaves none (the folder is not writable, or the writer may not give the owner or
// group). Taken: another name is there already, put there without the folder's lock.
Made MakeTurnFile(const std::string& path, const FileInfo& access, Clock::time_point deadline,
                  FileHandle& made, Failure& failure)
{
    // No bits at first: until it has its owner and group, nobody but root can open it.
    FileHandle fd(::open(path.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.IsOpen())
        return errno == EEXIST ? Made::Taken : Made::NotMade;
    const bool given = GiveAccess(Fd(fd), access);
    // Root may have opened and locked it already; it is a writer like any other.
    const TurnLock::Outcome got = LockBy(Fd(fd), deadline, failure);
    if (got != TurnLock::Outcome::Held)
        return Made::Busy; // left as it is: with its access, or with none
    if (!given) {
        // Locked, so whoever opened it meanwhile finds it gone once he has it, and looks again.
        (void)::unlink(path.c_str());
        return Made::NotMade;
    }
    made = std::move(fd);
    return Made::Held;
}

enum class FolderStep {
    Held,         // `held` is the turn: the folder's lock, or a turn file made under it
    Busy,         // another writer held the folder until the deadline
    Failed,       // the reason is in the failure
    LockTurnFile, // another writer made the turn file meanwhile: `turn` holds it, to be locked
    LookAgain,    // a turn file appeared without the folder's lock: look once more
};

// No turn file (or not one this writer may open): the folder's lock decides, and what is found
// under it is final, as a turn file is only ever made under it. Where none is, one is made with
// `newTurnFile`'s access when there is one; the folder's lock is the turn where none can be made.
FolderStep TurnByFolder(const std::string& folder, const std::string& turnPath, const FileInfo* newTurnFile,
                        Clock::time_point deadline, TurnFile& turn, FileHandle& held, Failure& failure)
{
    FileHandle folderLock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderLock.IsOpen()) {
        Fail(failure, errno);
        return FolderStep::Failed;
    }
    switch (LockBy(Fd(folderLock), deadline, failure)) {
    case TurnLock::Outcome::Busy: return FolderStep::Busy;
    case TurnLock::Outcome::Failed: return FolderStep::Failed;
    case TurnLock::Outcome::Held: break;
    }
    turn = OpenTurnFile(turnPath, failure);
    if (turn.refused || (!turn.file.IsOpen() && !turn.missing))
        return FolderStep::Failed;
    if (turn.missing && newTurnFile) {
        switch (MakeTurnFile(turnPath, *newTurnFile, deadline, turn.file, failure)) {
        case Made::Held: held = std::move(turn.file); return FolderStep::Held; // and the folder's lock goes
        case Made::Busy: return FolderStep::Busy;
        case Made::Taken: return FolderStep::LookAgain;
        case Made::NotMade: break;
        }
    }
    if (turn.file.IsOpen())
        return FolderStep::LockTurnFile; // and the folder's lock goes
    held = std::move(folderLock);
    return FolderStep::Held;
}

} // namespace

// Not a lock on the admin file or its folder: anyone who may open those (a reader, a user who may
// only list the folder) could lock them too, and hold every writer off.
TurnLock::Outcome TurnLock::Acquire(const std::string& path, const FileInfo* newTurnFile,
                                    std::chrono::milliseconds wait, TurnLock& lock, Failure& failure)
{
    const auto start = Clock::now(), deadline = start + wait;
    const std::string folder = FolderOf(path);
    const std::string turnPath = Join(folder, "." + BaseNameOf(path) + ".turn");
    for (int look = 0; look < 8; ++look) {
        TurnFile turn = OpenTurnFile(turnPath, failure);
        if (turn.refused)
            return Outcome::Failed;
        if (!turn.file.IsOpen()) {
            FileHandle held;
            switch (TurnByFolder(folder, turnPath, newTurnFile, deadline, turn, held, failure)) {
            case FolderStep::Held:
                lock = TurnLock();
                lock.handle_ = TurnHandle(held.Release());
                return Outcome::Held;
            case FolderStep::Busy: return Outcome::Busy;
            case FolderStep::Failed: return Outcome::Failed;
            case FolderStep::LookAgain: continue;
            case FolderStep::LockTurnFile: break;
            }
        }
        // Not narrowed in place: its access is what tells a writer that it may have been opened by
        // someone who may not write the folder now, and so is to be replaced.
        const bool asItShouldBe = !newTurnFile || HasAccess(Fd(turn.file), *newTurnFile);
        // One with other access is waited on only as long as a writer would hold it.
        const auto until = asItShouldBe ? deadline : std::min(deadline, start + TurnTakenOverAfter);
        const Outcome got = LockBy(Fd(turn.file), until, failure);
        if (got == Outcome::Busy && !asItShouldBe && Clock::now() >= start + TurnTakenOverAfter) {
            FileHandle fresh;
            switch (TakeOver(turnPath, Fd(turn.file), *newTurnFile, fresh)) {
            case TakenOver::Held:
                lock = TurnLock();
                lock.handle_ = TurnHandle(fresh.Release());
                return Outcome::Held;
            case TakenOver::Replaced: continue; // by another writer meanwhile: looked at again
            case TakenOver::NotMade: return Outcome::Busy;
            }
        }
        if (got != Outcome::Held)
            return got;
        if (StillNamed(Fd(turn.file), turnPath)) {
            if (!asItShouldBe)
                Renew(turnPath, *newTurnFile, turn.file);
            lock = TurnLock();
            lock.handle_ = TurnHandle(turn.file.Release());
            return Outcome::Held;
        }
    }
    failure.reason = "\"" + BaseNameOf(turnPath) + "\" keeps being replaced";
    return Outcome::Failed;
}

void ReportFileSizeLimitAsError()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string UtcStampForName()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

} // namespace admin::fs
