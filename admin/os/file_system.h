// What the file layer needs from the operating system, and nothing more: one small seam, so that
// everything about "admindb" itself (its layout, its damage, how a save keeps the old file safe) is
// written once and only this part differs between systems. Every call reports the system's reason
// for a failure as text; none throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace admin::fs {

// Enough to tell that a file was replaced or written since it was last seen.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
               changedNs == o.changedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

enum class Kind { Missing, Regular, Directory, Link, Other };

// A named user's or group's entry of a POSIX ACL.
struct AclEntry {
    bool group = false; // a named group, else a named user
    std::uint32_t id = 0;
    std::uint32_t perms = 0; // 4 read, 2 write, 1 execute, before the mask

    bool operator==(const AclEntry& o) const { return group == o.group && id == o.id && perms == o.perms; }
};

// What a POSIX ACL says beyond the permission bits. Where it is extended, the group's permission
// bits are the ACL's mask: the most that the owning group and every named entry get.
struct Acl {
    bool extended = false;         // false: the permission bits alone say who may do what
    std::uint32_t owningGroup = 0; // the owning group's own entry, before the mask
    std::vector<AclEntry> named;

    bool operator==(const Acl& o) const
    {
        return extended == o.extended && (!extended || (owningGroup == o.owningGroup && named == o.named));
    }
    bool operator!=(const Acl& o) const { return !(*this == o); }
};

// What a path names, through symbolic links.
struct FileInfo {
    Kind kind = Kind::Missing;
    FileStamp stamp;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // permission bits
    std::uint64_t links = 0;
    // POSIX: the access ACL of a regular file or folder, and a folder's default ACL (what new
    // entries in it inherit), where they say more than the bits. Never extended where the system
    // or the file system has no ACLs, and on Windows, where a file's access comes from its folder.
    Acl acl;
    Acl defaultAcl;
};

// A failed call: the system's reason ("Permission denied"), and whether it was because nothing is
// there.
struct Failure {
    std::string reason;
    bool missing = false;
    bool denied = false; // the system does not let this user do it
};

// A handle of the system's that its holder owns: moved, never copied, and closed when it goes. Its
// value is the seam's own (a descriptor, a HANDLE, a turn's state), -1 for none; each seam says how
// each Kind is closed, so that no class holding one writes its own move or close.
template <typename Kind> class OwnedHandle {
  public:
    static constexpr std::intptr_t None = -1;

    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t value) noexcept : value_(value) {}
    ~OwnedHandle()
    {
        if (value_ != None)
            Kind::Close(value_);
    }
    OwnedHandle(OwnedHandle&& other) noexcept : value_(other.Release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        OwnedHandle(std::move(other)).Swap(*this); // what this held is closed on the way out
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool IsOpen() const { return value_ != None; }
    std::intptr_t Get() const { return value_; }
    // Lets go of it unclosed: the caller closes it now.
    std::intptr_t Release() noexcept { return std::exchange(value_, None); }

  private:
    void Swap(OwnedHandle& other) noexcept { std::swap(value_, other.value_); }

    std::intptr_t value_ = None;
};

// An open file or folder (POSIX: a descriptor; Windows: a HANDLE).
struct FileHandleKind {
    static void Close(std::intptr_t handle) noexcept;
};
using FileHandle = OwnedHandle<FileHandleKind>;

// A writers' turn held (POSIX: the locked descriptor; Windows: the held mutex and its name).
struct TurnHandleKind {
    static void Close(std::intptr_t handle) noexcept;
};
using TurnHandle = OwnedHandle<TurnHandleKind>;

class File {
  public:
    bool IsOpen() const { return handle_.IsOpen(); }
    // Reads until size bytes or the end; nothing on an error (failure set).
    std::optional<std::size_t> ReadUpTo(void* into, std::size_t size, Failure& failure);
    // The same from `offset` on, whatever was read before.
    std::optional<std::size_t> ReadUpToAt(std::uint64_t offset, void* into, std::size_t size,
                                          Failure& failure);
    bool WriteAll(const void* data, std::size_t size, Failure& failure);
    bool WriteAllAt(std::uint64_t offset, const void* data, std::size_t size, Failure& failure);
    bool Truncate(std::uint64_t size, Failure& failure);
    bool Sync(Failure& failure);
    bool Close(Failure& failure);
    FileInfo Info() const;

  private:
    friend struct Access;
    FileHandle handle_;
};

// Opens a file for reading without blocking on a FIFO or a device, and only when it is a regular
// file (info says what it is either way).
std::optional<File> OpenForReading(const std::string& path, FileInfo& info, Failure& failure);

// The same for an entry of a folder that the program keeps itself: a symbolic link there is never
// followed, so it cannot lead a read anywhere else.
std::optional<File> OpenEntryForReading(const std::string& path, FileInfo& info, Failure& failure);

// Opens an existing regular file for writing in place, keeping its content.
std::optional<File> OpenForWritingInPlace(const std::string& path, Failure& failure);

// Creates a new file readable and writable by its owner only, under a fresh name made of prefix and
// a random part, in the folder of prefix.
std::optional<File> CreateUnique(const std::string& prefix, std::string& name, Failure& failure);

FileInfo Inspect(const std::string& path);
// What path itself is: a symbolic link is reported as Kind::Link, never followed.
FileInfo InspectEntry(const std::string& path);

// The path that a save must replace: symbolic links are followed so that the link survives and its
// target is written. A dangling link gives the path it points at.
std::optional<std::string> ResolveLinks(const std::string& path, Failure& failure);

// Gives an open file this owner and group (only root may give a file away; a member of a group may
// give it that group). Nothing changes where the file already has them.
bool SetOwner(File& file, std::uint32_t owner, std::uint32_t group, Failure& failure);

// Gives an open file these permission bits and exactly this access ACL: named entries beyond the
// bits only where `acl` is extended, and none of those it had (one inherited from its folder's
// default ACL, say). Where the file system has no ACLs, the bits alone, and only the owner's where
// `acl` names someone: a named entry may shut out someone the bits let in. Windows: nothing, as a
// file's access comes from its folder's ACL there.
bool SetPermissions(File& file, std::uint32_t mode, const Acl& acl, Failure& failure);

// Whether the user is a member of the group, as the user database says (primary or supplementary).
// False for a user the database does not know, and where the system has no such groups.
bool MemberOf(std::uint32_t user, std::uint32_t group);

// The user this program acts as: the owner of what it makes. 0 on Windows, where FileInfo carries
// no owner.
std::uint32_t ProcessUser();

// Makes a folder private to its owner (Folder::SetAccess opens it up); fails if the name is taken.
bool MakeFolder(const std::string& path, Failure& failure);

// The user's name for an owner id, or the number when the system has no name for it.
std::string UserName(std::uint32_t owner);

// Sets permission bits for a new file: the usual ones for a file the user creates (umask applied).
bool SetNewFileMode(File& file, Failure& failure);

// Replaces `to` by `from` in one step; `to` stays as it was on failure.
bool Replace(const std::string& from, const std::string& to, Failure& failure);
bool Link(const std::string& existing, const std::string& name, Failure& failure);
bool Remove(const std::string& path, Failure& failure);
// Makes a rename in folder durable; best effort.
void SyncFolder(const std::string& folder);

// The names in folder that start with prefix ("." and ".." are never among them); nothing when the
// folder cannot be listed (failure.missing when it does not exist).
using Names = std::vector<std::string>;
std::optional<Names> NamesStartingWith(const std::string& folder, const std::string& prefix,
                                       Failure& failure);

std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);

// A folder held open, for the history kept beside a file: whoever may write the file's folder can
// move the history's name away or put a symbolic link in its place at any moment, so every call
// works in the very folder that was opened, never through its name again. Names given to it are
// names of entries in it, never paths.
class Folder {
  public:
    // Opens the folder at path, never through a symbolic link (failure.missing when nothing is
    // there; a link or anything else than a folder fails with ENOTDIR's reason).
    static std::optional<Folder> Open(const std::string& path, Failure& failure);
    // The path it was opened at, for messages and for paths shown to the user.
    const std::string& Path() const { return path_; }
    // The folder itself.
    FileInfo Info() const;
    // An entry as it is: a symbolic link is reported as Kind::Link, never followed.
    FileInfo InspectEntry(const std::string& name) const;
    // As fs::NamesStartingWith, for this folder.
    std::optional<Names> NamesStartingWith(const std::string& prefix, Failure& failure) const;
    // As fs::OpenEntryForReading: a regular file only, never through a symbolic link.
    std::optional<File> OpenEntryForReading(const std::string& name, FileInfo& info, Failure& failure) const;
    // An entry to add to at its end (and to read), never through a symbolic link and never blocking
    // on a FIFO: a regular file only (info says what is there either way). Where nothing is, a new
    // file readable and writable by its owner only is made, and `created` says so.
    std::optional<File> OpenEntryForAppending(const std::string& name, bool& created, FileInfo& info,
                                              Failure& failure) const;
    // A new file readable and writable by its owner only, named prefix and a random part; `name`
    // gets the entry's name.
    std::optional<File> CreateUnique(const std::string& prefix, std::string& name, Failure& failure) const;
    // A new name in this folder for the file at path `existing` (its symbolic links not followed).
    bool Link(const std::string& existing, const std::string& name, Failure& failure) const;
    // Renames an entry over another in one step; `to` stays as it was on failure.
    bool Replace(const std::string& from, const std::string& to, Failure& failure) const;
    bool Remove(const std::string& name, Failure& failure) const;
    // Gives the folder the owner and group of `like` where the writer may, the permission bits
    // `mode` (less the group's where the group could not be kept) with exactly the access ACL `acl`
    // (as SetPermissions), and no default ACL: what the library puts in it gets its access from the
    // library alone.
    bool SetAccess(const FileInfo& like, std::uint32_t mode, const Acl& acl, Failure& failure) const;
    // Makes its entries durable; best effort.
    void Sync() const;

  private:
    std::string path_;
    FileHandle handle_; // none on Windows, where a folder is reached by its path
};

// The writers' turn for one file: an advisory lock that the system drops when the holder ends, so
// a crash leaves nothing behind that blocks anyone. Readers never take it.
class TurnLock {
  public:
    bool Held() const { return handle_.IsOpen(); }

    enum class Outcome { Held, Busy, Failed };
    // Takes the turn for the file at `path` (its links already followed), waiting at most `wait` for
    // the writer that holds it; Busy after that, Failed with the reason when it cannot be taken.
    //
    // POSIX: the turn is a lock on the turn file ".X.turn" beside the file X, which only those who
    // may write X can open: it is opened for writing only, never through a symbolic link and never
    // blocking, and anything there but a regular file (a FIFO, a link, a folder) is refused with a
    // reason. Where there is none yet, or it cannot be opened, the folder's own lock decides: under
    // it the turn file is looked for again and, when `newTurnFile` is given, created with exactly
    // that owner, group and bits, or not at all (the writer may not give them: none is left); without
    // a turn file the folder's lock is the turn. A turn file once made is never removed, but one with
    // other access than `newTurnFile` (its folder was narrowed since, say) is replaced: once held, by
    // a fresh one that has that access, so that someone who could open it before and kept it open
    // locks nothing that orders writers; and when it stays held for 10 seconds (longer than any
    // writer holds it), which only someone the folder no longer lets write would do, by a fresh one
    // put in its place (where it is still there at that instant) and taken. Only a writer who may
    // give a turn file `newTurnFile`'s access replaces one.
    // Windows: a named mutex of the folder's identity in the logon session; `newTurnFile` is unused.
    static Outcome Acquire(const std::string& path, const FileInfo* newTurnFile,
                           std::chrono::milliseconds wait, TurnLock& lock, Failure& failure);

  private:
    TurnHandle handle_;
};

// Makes a write over the system's file-size limit fail with an error instead of ending the
// process, so that a save can clean up and report it. Called once at start-up.
void ReportFileSizeLimitAsError();

// "2026-12-16 23:59:07" style stamp in UTC for names: "20261216-235907".
std::string UtcStampForName();

} // namespace admin::fs
