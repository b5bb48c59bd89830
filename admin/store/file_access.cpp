#include "file_access.h"

#include <vector>

namespace admin {

namespace {

constexpr std::uint32_t Read = 4, Write = 2;

std::uint32_t Bits(std::uint32_t mode, int shift)
{
    return (mode >> shift) & 7;
}

// A group's entry (the owning group's, or a named group's), masked: what its members get by it.
struct GroupGrant {
    std::uint32_t group, perms;
};

std::vector<GroupGrant> GroupGrants(const fs::FileInfo& info)
{
    const std::uint32_t mask = Bits(info.mode, 3);
    if (!info.acl.extended)
        return {{info.group, mask}};
    std::vector<GroupGrant> grants{{info.group, info.acl.owningGroup & mask}};
    for (const fs::AclEntry& e : info.acl.named) {
        if (e.group)
            grants.push_back({e.id, e.perms & mask});
    }
    return grants;
}

// Whether a member of `group` gets `bit` by one of these entries (a member of several entries
// gets what any of them grants), and whether any entry names the group at all.
bool Grants(const std::vector<GroupGrant>& grants, std::uint32_t group, std::uint32_t bit)
{
    for (const GroupGrant& g : grants) {
        if (g.group == group && (g.perms & bit))
            return true;
    }
    return false;
}

bool Names(const std::vector<GroupGrant>& grants, std::uint32_t group)
{
    for (const GroupGrant& g : grants) {
        if (g.group == group)
            return true;
    }
    return false;
}

// Whether `user` has `bit` on `info`, as the system decides it: the owner's entry, then his named
// entry, then the entries of the groups the user database puts him in, then the others' bits.
bool Has(const fs::FileInfo& info, std::uint32_t user, std::uint32_t bit)
{
    if (user == 0 || user == info.owner)
        return true; // an owner may give himself any bit
    if (info.acl.extended) {
        for (const fs::AclEntry& e : info.acl.named) {
            if (!e.group && e.id == user)
                return (e.perms & Bits(info.mode, 3) & bit) != 0;
        }
    }
    bool matched = false;
    for (const GroupGrant& g : GroupGrants(info)) {
        if (fs::MemberOf(user, g.group)) {
            matched = true;
            if (g.perms & bit)
                return true;
        }
    }
    return !matched && (Bits(info.mode, 0) & bit);
}

// Whether someone neither file names as a user, in any groups at all, gets `bit` on `file` and not
// on `than`.
bool AnyoneElseGains(const fs::FileInfo& file, const fs::FileInfo& than, std::uint32_t bit)
{
    const std::vector<GroupGrant> fileGroups = GroupGrants(file), thanGroups = GroupGrants(than);
    std::vector<std::uint32_t> thanDenies; // groups whose members `than` shuts out
    for (const GroupGrant& g : thanGroups) {
        if (!Grants(thanGroups, g.group, bit))
            thanDenies.push_back(g.group);
    }
    const bool thanOthers = Bits(than.mode, 0) & bit;
    for (const GroupGrant& g : fileGroups) {
        if (!(g.perms & bit) || Grants(thanGroups, g.group, bit))
            continue;
        // A member of g: `than` shuts him out by g itself, by another group he may be in too, or as
        // one of its others.
        if (Names(thanGroups, g.group) || !thanDenies.empty() || !thanOthers)
            return true;
    }
    if (Bits(file.mode, 0) & bit) {
        if (!thanOthers)
            return true;
        // One of `file`'s others who is in a group `than` shuts out.
        for (const std::uint32_t denied : thanDenies) {
            if (!Names(fileGroups, denied))
                return true;
        }
    }
    return false;
}

bool Wider(const fs::FileInfo& file, const fs::FileInfo& than, std::uint32_t bit)
{
    std::vector<std::uint32_t> people{file.owner};
    for (const fs::FileInfo* info : {&file, &than}) {
        if (!info->acl.extended)
            continue;
        for (const fs::AclEntry& e : info->acl.named) {
            if (!e.group)
                people.push_back(e.id);
        }
    }
    for (const std::uint32_t user : people) {
        if (user != 0 && user != than.owner && Has(file, user, bit) && !Has(than, user, bit))
            return true;
    }
    return AnyoneElseGains(file, than, bit);
}

} // namespace

bool MoreReadable(const fs::FileInfo& file, const fs::FileInfo& than)
{
    return Wider(file, than, Read);
}

bool MoreWritable(const fs::FileInfo& file, const fs::FileInfo& than)
{
    return Wider(file, than, Write);
}

bool MayWrite(const fs::FileInfo& file, std::uint32_t user)
{
    return Has(file, user, Write);
}

bool WritersOwn(const fs::FileInfo& entry, const fs::FileInfo& file, const fs::FileInfo& parent)
{
    if (entry.owner == 0 || entry.owner == fs::ProcessUser() || MayWrite(file, entry.owner))
        return true;
    constexpr std::uint32_t SetGroupId = 02000;
    return entry.group == file.group && !(parent.mode & SetGroupId) &&
           Grants(GroupGrants(file), file.group, Write);
}

fs::FileInfo CopyAccess(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group)
{
    const std::uint32_t u = Bits(original.mode, 6), m = Bits(original.mode, 3), o = Bits(original.mode, 0);
    const bool extended = original.acl.extended;
    // What the original's owning group gets: with an ACL, its entry under the mask.
    const std::uint32_t g = extended ? original.acl.owningGroup & m : m;
    const bool sameGroup = group == original.group;
    fs::FileInfo copy;
    copy.kind = fs::Kind::Regular;
    copy.owner = owner;
    copy.group = group;
    // The original's group members who are not in the copy's group are among its others.
    std::uint32_t copyOthers = sameGroup ? o : o & g;
    // With an ACL the group's bits are the mask over the named entries, which stay as they were.
    std::uint32_t copyGroup = extended ? m : sameGroup ? g : 0;
    if (extended) {
        copy.acl = original.acl;
        copy.acl.owningGroup = sameGroup ? original.acl.owningGroup : 0;
    }
    if (owner != original.owner) {
        // The original's owner is among the copy's group, named entries or others now.
        copyGroup &= u;
        copyOthers &= u;
    }
    copy.mode = u << 6 | copyGroup << 3 | copyOthers;
    return copy;
}

std::uint32_t CopyMode(const fs::FileInfo& original, std::uint32_t owner, std::uint32_t group)
{
    return CopyAccess(original, owner, group).mode;
}

bool MatchAccess(fs::File& file, const fs::FileInfo& like)
{
    fs::Failure ignored;
    // The owner and group first: until they are right, the bits of a new file are its private ones.
    return fs::SetOwner(file, like.owner, like.group, ignored) &&
           fs::SetPermissions(file, like.mode & 0777, like.acl, ignored);
}

void ShareAccess(fs::File& file, const fs::FileInfo& like)
{
    fs::Failure ignored;
    if (!fs::SetOwner(file, like.owner, like.group, ignored))
        fs::SetOwner(file, file.Info().owner, like.group, ignored); // a member may keep the group
    const fs::FileInfo now = file.Info();
    const fs::FileInfo copy = CopyAccess(like, now.owner, now.group);
    fs::SetPermissions(file, copy.mode, copy.acl, ignored);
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
    const fs::FileInfo copy = CopyAccess(file, now.owner, now.group);
    fs::SetPermissions(entry, now.mode & 0777 & copy.mode, copy.acl, ignored);
    return !MoreReadable(entry.Info(), file);
}

bool FollowAccess(fs::File& entry, const fs::FileInfo& file)
{
    fs::FileInfo now = entry.Info();
    fs::Failure ignored;
    if (now.owner != file.owner || now.group != file.group) {
        if (!fs::SetOwner(entry, file.owner, file.group, ignored))
            fs::SetOwner(entry, now.owner, file.group, ignored);
        now = entry.Info();
    }
    const fs::FileInfo copy = CopyAccess(file, now.owner, now.group);
    if ((now.mode & 0777) != copy.mode || now.acl != copy.acl)
        fs::SetPermissions(entry, copy.mode, copy.acl, ignored);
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
