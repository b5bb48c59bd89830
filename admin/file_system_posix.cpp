// The file-system seam on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "file_system.h"

namespace admin::fs {

namespace {

// Each handle began as an int descriptor, so narrowing it back loses nothing.
int Fd(intptr_t handle)
{
    return static_cast<int>(handle);
}

std::string Reason(int err)
{
    return std::strerror(err);
}

// Returns false so that "call == 0 || Fail(failure, errno)" fills in the failure and yields the
// result in one expression. Only ENOENT counts as missing.
bool Fail(Failure& failure, int err)
{
    failure.reason = Reason(err);
    failure.missing = err == ENOENT;
    return false;
}

FileInfo InfoFrom(const struct stat& st)
{
    FileInfo info;
    // Link can only come from a call that does not follow links, such as lstat; stat reports what
    // the link leads to.
    info.kind = S_ISREG(st.st_mode)   ? Kind::Regular
                : S_ISDIR(st.st_mode) ? Kind::Directory
                : S_ISLNK(st.st_mode) ? Kind::Link
                                      : Kind::Other;
    info.stamp.device = static_cast<std::uint64_t>(st.st_dev);
    info.stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    info.stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Widened to 64 bits before multiplying, so a narrower time_t cannot overflow. 2 s and 5 ns
    // become 2000000005.
    info.stamp.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    info.stamp.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    info.mode = st.st_mode & 07777;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    return info;
}

} // namespace

// Lets the free functions below wrap a raw descriptor in a File, which from then on owns and
// closes it, or borrow the descriptor of one.
struct Access {
    static File Wrap(int fd)
    {
        File file;
        file.handle_ = fd;
        return file;
    }
    static int Get(const File& file) { return Fd(file.handle_); }
};

File::~File()
{
    if (handle_ != -1)
        ::close(Fd(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_)
{
    // Otherwise both objects would close the same number, which by the second close may belong to
    // another open file.
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (handle_ != -1)
            ::close(Fd(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool File::IsOpen() const
{
    return handle_ != -1;
}

// Fewer bytes than asked for means the end of the file, not an error. When nothing is returned,
// the buffer may already hold part of the data.
std::optional<std::size_t> File::ReadUpTo(void* into, std::size_t size, Failure& failure)
{
    auto* p = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(Fd(handle_), p + got, size - got);
        // A signal arrived before anything was read; the same read is tried again.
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

// A single write may take only part of the data, so the loop goes on from there: of 10 bytes with
// 4 taken, 6 remain. A failure can leave the first part written.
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

// Moves the file's position, so a WriteAll after it continues behind these bytes.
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

// The handle is forgotten before the close, so the destructor does not close it again even when
// this fails. A failed close is not retried, since the number may already be in use again.
bool File::Close(Failure& failure)
{
    const int fd = Fd(handle_);
    handle_ = -1;
    return ::close(fd) == 0 || Fail(failure, errno);
}

FileInfo File::Info() const
{
    struct stat st;
    if (::fstat(Fd(handle_), &st) != 0)
        return {};
    return InfoFrom(st);
}

namespace {

// Returns nothing in two cases: the open failed, and failure says why; or the path is not a
// regular file, and then failure is untouched and only info.kind tells.
std::optional<File> OpenRegularForReading(const std::string& path, int flags, FileInfo& info,
                                          Failure& failure)
{
    // Non-blocking, so that a FIFO without a writer cannot hang the caller before it is told apart.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        // Saved first, because the inspection makes a system call that may change errno.
        const int err = errno;
        // Looks the way the open did: with O_NOFOLLOW a link is refused, and InspectEntry then
        // reports the link itself rather than its target.
        info = (flags & O_NOFOLLOW) ? InspectEntry(path) : Inspect(path);
        Fail(failure, err);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    // Taken from the descriptor, not the path, so it describes the very file that will be read
    // even if the name is given to another meanwhile.
    info = file.Info();
    if (info.kind != Kind::Regular)
        return std::nullopt;
    // O_NONBLOCK does not change reads of a regular file, so it can stay.
    return file;
}

} // namespace

std::optional<File> OpenForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(path, 0, info, failure);
}

std::optional<File> OpenEntryForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(path, O_NOFOLLOW, info, failure);
}

std::optional<File> OpenForWritingInPlace(const std::string& path, Failure& failure)
{
    // Neither creates nor empties the file: the old content stays until it is overwritten or
    // truncated. Non-blocking makes a FIFO without a reader fail at once instead of hanging.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(failure, errno);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    if (file.Info().kind != Kind::Regular) {
        // There is no FileInfo to tell the caller the kind, so a file that is not regular is
        // reported as an error.
        Fail(failure, EINVAL);
        return std::nullopt;
    }
    return file;
}

std::optional<File> CreateUnique(const std::string& prefix, std::string& name, Failure& failure)
{
    // mkostemp overwrites the six X in place, hence a string of its own; name is set only on
    // success. The new file is open for reading and writing, with mode 0600.
    std::string pattern = prefix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(failure, errno);
        return std::nullopt;
    }
    name = pattern;
    return Access::Wrap(fd);
}

std::optional<File> CreateExclusive(const std::string& path, Failure& failure)
{
    // O_EXCL refuses a name that is already taken, even by a symbolic link that leads nowhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail(failure, errno);
        return std::nullopt;
    }
    return Access::Wrap(fd);
}

// Follows links. Any failure, not just a missing file, gives a default FileInfo.
FileInfo Inspect(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return InfoFrom(st);
}

FileInfo InspectEntry(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return InfoFrom(st);
}

// Follows links in the last part of the path, one at a time. A path that cannot be inspected is
// returned as it is, so a link to a file not yet made still gives that file's name. If "data/a"
// links to "../b", the result is "data/../b".
std::optional<std::string> ResolveLinks(const std::string& start, Failure& failure)
{
    std::string path = start;
    // The bound ends a circle of links, which is then reported as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink does not say when it cuts a target short, so a completely filled buffer counts
        // as too long.
        if (n < 0 || n == static_cast<ssize_t>(target.size())) {
            Fail(failure, n < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        const std::string folder = FolderOf(path);
        // A relative target counts from the link's folder. When the path has no slash that is the
        // working directory, and the target can stand alone.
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
    // An id of -1 tells fchown to leave that half alone, so only what differs is asked for.
    // Changing the owner or group can clear set-id bits, so a mode that has them must be set
    // afterwards.
    const uid_t newOwner = now.owner == owner ? static_cast<uid_t>(-1) : owner;
    const gid_t newGroup = now.group == group ? static_cast<gid_t>(-1) : group;
    return ::fchown(Access::Get(file), newOwner, newGroup) == 0 || Fail(failure, errno);
}

bool SetMode(File& file, std::uint32_t mode, Failure& failure)
{
    return ::fchmod(Access::Get(file), static_cast<mode_t>(mode)) == 0 || Fail(failure, errno);
}

// The primary group is compared first, straight from the user's entry. A user who cannot be looked
// up counts as not a member.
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
    // Goes in as the room in the list and comes out as the number of groups found.
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        return false;
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), static_cast<gid_t>(group)) != groups.end();
}

// An existing folder is a failure too (EEXIST); a caller that accepts one must check for it.
bool MakeFolder(const std::string& path, Failure& failure)
{
    return ::mkdir(path.c_str(), 0700) == 0 || Fail(failure, errno);
}

namespace {

// Gives the folder the owner and group of `like` where the system allows it, and failing that the
// group alone. A refused owner or group is not an error by itself; only a failed fstat or fchmod
// is.
bool SetFolderAccessOf(int fd, const FileInfo& like, std::uint32_t mode, Failure& failure)
{
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    bool groupKept = ok && st.st_gid == like.group;
    if (ok && (st.st_uid != like.owner || !groupKept)) {
        if (::fchown(fd, like.owner, like.group) == 0)
            groupKept = true;
        else if (!groupKept && ::fchown(fd, static_cast<uid_t>(-1), like.group) == 0)
            groupKept = true;
    }
    // If the group could not be given, the folder still belongs to another one, which must not
    // gain the access meant for the first: 0750 becomes 0700.
    const mode_t wanted = groupKept ? mode : mode & ~std::uint32_t{070};
    ok = ok && ((st.st_mode & 07777) == wanted || ::fchmod(fd, wanted) == 0);
    return ok || Fail(failure, errno);
}

} // namespace

bool SetFolderAccess(const std::string& folder, const FileInfo& like, std::uint32_t mode, Failure& failure)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail(failure, errno);
    // Any errno is already stored in failure by the time the folder is closed, so the close cannot
    // overwrite it.
    const bool ok = SetFolderAccessOf(fd, like, mode, failure);
    ::close(fd);
    return ok;
}

// An owner without an account is shown by number: 1234 gives "1234".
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
    // The mask can only be read by setting it, so it is put back at once. It is applied by hand
    // because fchmod ignores it: with 022, 0666 becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(Access::Get(file), 0666 & ~mask) == 0 || Fail(failure, errno);
}

bool Replace(const std::string& from, const std::string& to, Failure& failure)
{
    // On one file system rename swaps the name in a single step, so a reader finds either the old
    // file or the new one. Across file systems it fails.
    return ::rename(from.c_str(), to.c_str()) == 0 || Fail(failure, errno);
}

bool Link(const std::string& existing, const std::string& name, Failure& failure)
{
    // Never overwrites: a name already taken fails with EEXIST.
    return ::link(existing.c_str(), name.c_str()) == 0 || Fail(failure, errno);
}

bool Remove(const std::string& path, Failure& failure)
{
    return ::unlink(path.c_str()) == 0 || Fail(failure, errno);
}

void SyncFolder(const std::string& folder)
{
    // Some file systems refuse to sync a folder; the rename is done either way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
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
        // An empty prefix matches each name but the two dot entries.
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    // Kept before closedir, which may change errno.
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
    // Later calls go through the descriptor, so they reach this same folder even if its path is
    // renamed or replaced; path_ plays no part in them.
    Folder folder;
    folder.path_ = path;
    folder.handle_ = fd;
    return folder;
}

Folder::~Folder()
{
    if (handle_ != -1)
        ::close(Fd(handle_));
}

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_)
{
    other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (handle_ != -1)
            ::close(Fd(handle_));
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileInfo Folder::Info() const
{
    struct stat st;
    if (::fstat(Fd(handle_), &st) != 0)
        return {};
    return InfoFrom(st);
}

// Does not follow a link: the entry itself is described.
FileInfo Folder::InspectEntry(const std::string& name) const
{
    struct stat st;
    if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return InfoFrom(st);
}

std::optional<Names> Folder::NamesStartingWith(const std::string& prefix, Failure& failure) const
{
    // A listing of its own: the folder's handle keeps no position between listings.
    const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over the descriptor, and closedir in ListNames then closes it. Only when
    // fdopendir fails is it closed here, after errno has been stored.
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        Fail(failure, errno);
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    return ListNames(dir, prefix, failure);
}

// Works like the function of the same name for a path: an entry that is not regular returns
// nothing with failure untouched, and info.kind tells why.
std::optional<File> Folder::OpenEntryForReading(const std::string& name, FileInfo& info,
                                                Failure& failure) const
{
    const int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        info = InspectEntry(name);
        Fail(failure, err);
        return std::nullopt;
    }
    File file = Access::Wrap(fd);
    info = file.Info();
    if (info.kind != Kind::Regular)
        return std::nullopt;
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
        // Each random byte picks one of 62 characters; sizeof also counts the closing zero, hence
        // the -1. A byte of 65 gives 65 % 62 = 3, the letter D.
        for (const unsigned char r : random)
            candidate += letters[r % (sizeof letters - 1)];
        const int fd = ::openat(Fd(handle_), candidate.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return Access::Wrap(fd);
        }
        // Only a taken name is worth another try; other errors end the search at once.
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
    // `existing` is an ordinary path, counted from the working directory if relative, while `name`
    // is an entry of this folder. With flags 0 a symbolic link is linked itself, not its target.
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

bool Folder::SetAccess(const FileInfo& like, std::uint32_t mode, Failure& failure) const
{
    return SetFolderAccessOf(Fd(handle_), like, mode, failure);
}

void Folder::Sync() const
{
    (void)::fsync(Fd(handle_)); // some file systems refuse to sync a folder
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash has an empty base name.
std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // Leaves out ".", so the folder of a bare name joined with another name gives a bare name
    // again, not "./name".
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

FolderLock::~FolderLock()
{
    if (handle_ != -1)
        ::close(Fd(handle_)); // closing drops the lock
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (handle_ != -1)
            ::close(Fd(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// flock on the folder itself: no lock file to create, to leave behind or to block anyone, and it
// holds whether or not the file exists yet. The folder must be readable, as it is for any save.
FolderLock::Outcome FolderLock::Acquire(const std::string& folder, std::chrono::milliseconds wait,
                                        FolderLock& lock, Failure& failure)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail(failure, errno);
        return Outcome::Failed;
    }
    // A steady clock, so that setting the system's time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    // The lock is tried before the deadline is checked, so a wait of 0 still makes one attempt.
    // Pauses grow 1, 2, 4, 8, 16, 32 and then stay at 50 ms, so the wait can run over by about one
    // pause.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            Fail(failure, err);
            return Outcome::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Outcome::Busy;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Releases what `lock` held before, and only now that the new lock is certain.
    lock = FolderLock();
    lock.handle_ = fd;
    return Outcome::Held;
}

// By default this signal ends the process. Once it is ignored, a write beyond the limit fails with
// EFBIG, which WriteAll returns as a failure. The setting holds for the whole process and must
// come before the write.
void ReportFileSizeLimitAsError()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

// Fixed width with the largest unit first, so names sort by time, as in "20240102-030405". Two
// calls within one second give the same text, so it does not make a name unique by itself.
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
