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

// True when someone who may not read `than` may read `file`. An owner counts as a reader of his own
// file whatever its bits (he may change them), and root reads everything. Of `file`'s owner the
// system is asked whether he is in `than`'s group; anyone else of another group counts as a stranger.
bool MoreReadable(const fs::FileInfo& file, const fs::FileInfo& than);

// The permission bits for a file owned by `owner` and `group` that holds what `original` holds:
// each class of the copy gets at most what every one of its members had on the original. Without
// the original's group the group gets nothing, and the others only what both the original's group
// and its others had.
std::uint32_t CopyMode(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group);

// Gives a file the library created exactly the owner, group and bits of `like`. False when the
// writer may not (then it may be left anywhere between, never more readable than CopyMode allows).
bool MatchAccess(fs::File& file, const fs::FileInfo& like);

// Gives a file the library created as much of the owner and group of `like` as the writer may, and
// the bits CopyMode allows for what it got. Never fails open: a file that keeps its first, private
// bits is still safe.
void ShareAccess(fs::File& file, const fs::FileInfo& like);

// Makes an existing entry (a version) no more readable than `file`, as far as the writer may.
// True when it is no longer more readable.
bool CloseTo(fs::File& entry, const fs::FileInfo& file);

// The owner, group and bits of a writers' turn file for `file` in `folder` (see fs::TurnLock): the
// folder's owner and group, and for each class a write bit exactly when it may write the folder, and
// no other bit. Whoever may write the folder may replace the file anyway; nobody else can open the
// turn file at all. It follows the folder, not the file, so that handing the file to another user
// (chown after root made it) leaves the turn open to him. The write that creates the file makes it
// too, so that the folder's lock (which anyone who may list the folder can take) orders writers
// only until then. Nothing for a folder, a FIFO or a device in the file's place.
std::optional<fs::FileInfo> TurnFileAccess(const fs::FileInfo& file, const fs::FileInfo& folder);

} // namespace admin
