// Who may read what the library creates. Every file it makes (a new file, a version, a damaged
// copy, a safety copy, a restored file) holds passwords, so its owner, group and permission bits
// are decided here and nowhere else: the access of the file whose content it holds, as far as the
// writer may give it, and never more readable. The one file without passwords, the writers' turn
// file, is decided here too: who may open it is who may make writers wait.
#pragma once

#include <cstdint>
#include <optional>

#include "file_system.h"

namespace admin {

// True when someone who may not read `than` may read `file`, counting POSIX ACLs as the system
// does: a named user's entry decides for him, a named group's or the owning group's for its members
// (any of them that grants it), all masked, and the others' bits for everyone else. An owner counts
// as a reader of his own file whatever its bits (he may change them), and root reads everything. Of
// the owners and of every named user the system is asked which groups they are in; anyone else may
// be in any group named.
bool MoreReadable(const fs::FileInfo& file, const fs::FileInfo& than);

// The same for the write bit: true when someone who may not write `than` may write `file`.
bool MoreWritable(const fs::FileInfo& file, const fs::FileInfo& than);

// Whether `user` may write `file` (its owner, root, or by an entry of its group or its ACL, or by
// its others' bits), as the user database says: who may keep what the file's writers keep beside it.
bool MayWrite(const fs::FileInfo& file, std::uint32_t user);

// Whether `entry` (the history folder, or the write log in it) is the file's writers', so that
// what they keep in it reaches nobody else: its owner is root, this program's user, or someone who
// may write `file` as the user database says; or it has the file's group while that group may write
// the file and `parent`, the folder it is in, hands down no group (set-group-ID): only a member may
// give it that group.
bool WritersOwn(const fs::FileInfo& entry, const fs::FileInfo& file, const fs::FileInfo& parent);

// The permission bits and ACL for a file owned by `owner` and `group` that holds what `original`
// holds (the owner, group and kind are `owner`, `group` and a regular file): each class of the
// copy gets at most what every one of its members had on the original, and the ACL's named entries
// stay as they were, under a mask no wider. Without the original's group the group gets nothing,
// and the others only what both the original's group and its others had.
fs::FileInfo CopyAccess(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group);

// CopyAccess's permission bits.
std::uint32_t CopyMode(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group);

// Gives a file the library created exactly the owner, group, bits and ACL of `like`. False when the
// writer may not (then it may be left anywhere between, never more readable than CopyMode allows).
bool MatchAccess(fs::File& file, const fs::FileInfo& like);

// Gives a file the library created as much of the owner and group of `like` as the writer may, and
// the bits CopyMode allows for what it got. Never fails open: a file that keeps its first, private
// bits is still safe.
void ShareAccess(fs::File& file, const fs::FileInfo& like);

// Makes an existing entry (a version) no more readable than `file`, as far as the writer may.
// True when it is no longer more readable.
bool CloseTo(fs::File& entry, const fs::FileInfo& file);

// Gives an existing entry that `file`'s writers add to (the write log) what CopyAccess gives a copy
// of `file` with the entry's owner and group, where the writer may (its owner or root): it follows
// the file's readers and writers both ways. True when it is then no more readable than `file`.
bool FollowAccess(fs::File& entry, const fs::FileInfo& file);

// The owner, group and bits of a writers' turn file for `file` in `folder` (see fs::TurnLock): the
// folder's owner and group, and for each class a write bit exactly when it may write the folder, and
// no other bit. Whoever may write the folder may replace the file anyway; nobody else can open the
// turn file at all. It follows the folder, not the file, so that handing the file to another user
// (chown after root made it) leaves the turn open to him. The write that creates the file makes it
// too, so that the folder's lock (which anyone who may list the folder can take) orders writers
// only until then. Nothing for a folder, a FIFO or a device in the file's place.
std::optional<fs::FileInfo> TurnFileAccess(const fs::FileInfo& file, const fs::FileInfo& folder);

} // namespace admin
