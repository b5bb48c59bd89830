/*
 * Reads and edits fixed-width administrator records held in one in-memory table. Text access turns
 * a field selector into the start of its byte array and pairs it with the field's width; reading
 * stops at the first zero byte, and writing leaves at least one zero at the end. Permissions are
 * one byte apiece, addressed by their position in the name list. Indexes are checked with assert
 * alone, so a build with NDEBUG relies on callers to pass valid ones. An index is a position, not
 * an identity: removing a record shifts those after it.
 */
#include "admin_record.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace admin {

// The size is fixed by PermissionCount, so a name left out would still compile and leave an empty
// entry at the end, while one too many would not compile.
const std::array<std::string_view, PermissionCount> PermissionNames = {
    "getposition",  "kick",       "ban",          "ipban",     "hostban",      "banipmask",  "banhostmask",
    "showid",       "showip",     "showhostname", "mute",      "kill",         "observe",    "lockobserve",
    "weaponban",    "grenadeban", "lockserver",   "nextlevel", "prevlevel",    "restart",    "forceverify",
    "lifecycle",    "queen",      "exosuit",      "maskloss",  "friendlyfire", "popupnames", "locationdamage",
    "classweapons", "showcity",   "cityban",
};

std::optional<int> FindPermission(std::string_view name)
{
    const auto it = std::find(PermissionNames.begin(), PermissionNames.end(), name);
    if (it == PermissionNames.end())
        return std::nullopt;
    // The distance from the start is the catalogue index: "ban" gives 2.
    return static_cast<int>(it - PermissionNames.begin());
}

std::string_view FieldLabel(TextField field)
{
    switch (field) {
    case TextField::Name: return "name";
    case TextField::Id: return "id";
    case TextField::Password: return "password";
    }
    return {};
}

namespace {

char* FieldBytes(AdminRecord& record, TextField field)
{
    switch (field) {
    case TextField::Name: return record.name;
    case TextField::Id: return record.id;
    case TextField::Password: return record.password;
    }
    return nullptr;
}

const char* FieldBytes(const AdminRecord& record, TextField field)
{
    // The cast lets both overloads share one switch; nothing is written through it, and the result
    // is const again.
    return FieldBytes(const_cast<AdminRecord&>(record), field);
}

} // namespace

std::string_view FieldText(const AdminRecord& record, TextField field)
{
    const char* bytes = FieldBytes(record, field);
    const std::size_t width = FieldWidth(field);
    // The search is bounded by the width, so a field without a zero byte does not run on into the
    // next one.
    const void* zero = std::memchr(bytes, 0, width);
    return {bytes, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : width};
}

std::string_view AdminTable::GetText(int index, TextField field) const
{
    assert(index >= 0 && index < adminCount);
    return FieldText(admins[index], field);
}

void AdminTable::SetText(int index, TextField field, std::string_view bytes)
{
    assert(index >= 0 && index < adminCount);
    char* dest = FieldBytes(admins[index], field);
    const std::size_t width = FieldWidth(field);
    // One byte is held back for the terminator: a 30-byte name is cut to 20, as its field is 21
    // wide.
    const std::size_t n = std::min(bytes.size(), width - 1);
    // memmove: the value may be a view of this same field (a caller re-setting or trimming it).
    std::memmove(dest, bytes.data(), n);
    // At least one byte is left to clear here, and clearing the whole tail removes what a longer
    // earlier value left behind.
    std::memset(dest + n, 0, width - n);
}

bool AdminTable::GetPermission(int index, int permission) const
{
    assert(index >= 0 && index < adminCount && permission >= 0 && permission < PermissionCount);
    // Any nonzero byte counts as granted, although SetPermission writes 1.
    return admins[index].permissions[permission] != 0;
}

void AdminTable::SetPermission(int index, int permission, bool granted)
{
    assert(index >= 0 && index < adminCount && permission >= 0 && permission < PermissionCount);
    admins[index].permissions[permission] = granted ? 1 : 0;
}

std::optional<int> AdminTable::AppendDefault()
{
    if (adminCount >= MaxAdmins)
        return std::nullopt;
    const int index = adminCount++;
    // The slot may still hold the bytes of a removed record, since Remove does not clear what it
    // vacates.
    admins[index] = AdminRecord{};
    SetText(index, TextField::Name, "New");
    return index;
}

void AdminTable::Remove(int index)
{
    assert(index >= 0 && index < adminCount);
    // With 5 records, removing index 1 moves 3; removing the last moves none.
    std::memmove(&admins[index], &admins[index + 1],
                 static_cast<std::size_t>(adminCount - index - 1) * sizeof(AdminRecord));
    --adminCount;
}

} // namespace admin
