// The administrator record, the permission catalogue and the table of records.
// Plain C++: the same 98-byte block is used in memory and in the "admindb" file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace admin {

constexpr int MaxAdmins = 1000;
constexpr int PermissionCount = 31;

constexpr std::size_t NameWidth = 21;
constexpr std::size_t IdWidth = 25;
constexpr std::size_t PasswordWidth = 21;

struct AdminRecord {
    char name[NameWidth];
    char id[IdWidth];
    char password[PasswordWidth];
    unsigned char permissions[PermissionCount];
};

static_assert(sizeof(AdminRecord) == 98, "a record is exactly 98 bytes on disk");
static_assert(offsetof(AdminRecord, name) == 0);
static_assert(offsetof(AdminRecord, id) == 21);
static_assert(offsetof(AdminRecord, password) == 46);
static_assert(offsetof(AdminRecord, permissions) == 67);
static_assert(alignof(AdminRecord) == 1, "records are packed back to back in the table and the file");

constexpr std::size_t RecordSize = sizeof(AdminRecord);

// Index i is byte i of AdminRecord::permissions and item i of the permission list, so the order
// is part of the file format.
extern const std::array<std::string_view, PermissionCount> PermissionNames;

// The catalogue index of an exact (case-sensitive) permission name.
std::optional<int> FindPermission(std::string_view name);

enum class TextField { Name, Id, Password };

constexpr std::size_t FieldWidth(TextField field)
{
    switch (field) {
    case TextField::Name: return NameWidth;
    case TextField::Id: return IdWidth;
    case TextField::Password: return PasswordWidth;
    }
    return 0;
}

// The longest value a field stores, in bytes: one byte of the width holds the terminator.
constexpr std::size_t FieldLimit(TextField field)
{
    return FieldWidth(field) - 1;
}

std::string_view FieldLabel(TextField field);

// A text field's meaning: its bytes up to the first zero byte, or the whole width when there is
// none (a damaged record as it was read).
std::string_view FieldText(const AdminRecord& record, TextField field);

// The table the main window owns: records 0 to adminCount-1 are in use, in list order.
struct AdminTable {
    AdminRecord admins[MaxAdmins];
    std::int32_t adminCount = 0;

    // The stored bytes up to the first zero byte (or the whole width if there is none).
    std::string_view GetText(int index, TextField field) const;
    // Copies at most the field's limit, then the terminator, and zero-fills the rest.
    void SetText(int index, TextField field, std::string_view bytes);

    bool GetPermission(int index, int permission) const;
    void SetPermission(int index, int permission, bool granted);

    // Appends "New" with an empty id and password and nothing granted; returns its index,
    // or nothing when the table already holds MaxAdmins records.
    std::optional<int> AppendDefault();
    // Removes record index; the records after it move down one slot, keeping their order.
    void Remove(int index);
};

} // namespace admin
