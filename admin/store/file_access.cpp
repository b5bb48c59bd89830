#include "file_access.h"

namespace admin {

namespace {

constexpr std::uint32_t Read = 4;

std::uint32_t Bits(std::uint32_t mode, int shift)
{
    return (mode >> shift) & 7;
}

} // namespace

bool MoreReadable(const fs::FileInfo& file, const fs::FileInfo& than)
{
    const std::uint32_t fileGroup = Bits(file.mode, 3), fileOthers = Bits(file.mode, 0);
    const std::uint32_t thanGroup = Bits(than.mode, 3), thanOthers = Bits(than.mode, 0);
    const bool sameGroup = file.group == than.group;
    // Someone in neither `than`'s group nor outside it for sure: he reads `than` only if both may.
    const bool anyoneReadsThan = (thanGroup & Read) && (thanOthers & Read);
    if (file.owner != than.owner && file.owner != 0 && !anyoneReadsThan &&
        !((thanGroup & Read) && fs::MemberOf(file.owner, than.group)))
        return true;
    if ((fileGroup & Read) && !(sameGroup ? (thanGroup & Read) : anyoneReadsThan))
        return true;
    // The others of `file` are the others of `than`, and, with another group, the members of that.
    if ((fileOthers & Read) && !((thanOthers & Read) && (sameGroup || (thanGroup & Read))))
        return true;
    return false;
}

std::uint32_t CopyMode(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group)
{
    const std::uint32_t u = Bits(original.mode, 6), g = Bits(original.mode, 3), o = Bits(original.mode, 0);
    std::uint32_t copyGroup = group == original.group ? g : 0;
    // The original's group members who are not in the copy's group are among its others.
    std::uint32_t copyOthers = group == original.group ? o : o & g;
    if (owner != original.owner) {
        // The original's owner is among the copy's group or others now.
        copyGroup &= u;
        copyOthers &= u;
    }
    return u << 6 | copyGroup << 3 | copyOthers;
}

bool MatchAccess(fs::File& file, const fs::FileInfo& like)
{
    fs::Failure ignored;
    // The owner and group first: until they are right, the bits of a new file are its private ones.
    return fs::SetOwner(file, like.owner, like.group, ignored) &&
           fs::SetMode(file, like.mode & 0777, ignored);
}

void ShareAccess(fs::File& file, const fs::FileInfo& like)
{
    fs::Failure ignored;
    if (!fs::SetOwner(file, like.owner, like.group, ignored))
        fs::SetOwner(file, file.Info().owner, like.group, ignored); // a member may keep the group
    const fs::FileInfo now = file.Info();
    fs::SetMode(file, CopyMode(like, now.owner, now.group), ignored);
}

bool CloseTo(fs::File& entry, const fs::FileInfo& file)
{
    fs::FileInfo now = entry.Info();
    if (!MoreReadable(now, file))
        return true;
    fs::Failure ignored;
    if (!fs::SetOwner(entry, file.owner, file.group, ignored))
        fs::SetOwner(entry, now.owner, file.group, ignored);
    now = entry.Info();
    fs::SetMode(entry, now.mode & 0777 & CopyMode(file, now.owner, now.group), ignored);
    return !MoreReadable(entry.Info(), file);
}

std::optional<fs::FileInfo> TurnFileAccess(const fs::FileInfo& file, const fs::FileInfo& folder)
{
    if ((file.kind != fs::Kind::Regular && file.kind != fs::Kind::Missing) ||
        folder.kind != fs::Kind::Directory)
        return std::nullopt;
    fs::FileInfo turn;
    turn.kind = fs::Kind::Regular;
    turn.owner = folder.owner;
    turn.group = folder.group;
    turn.mode = folder.mode & 0222;
    return turn;
}

} // namespace admin
