// Examines the bytes of an "admindb" file as they are, before the loader mends anything, and
// lists every problem found. The loader (admin_file.h) quietly repairs what it can; this says
// what it would have to repair and what is odd but harmless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "admin_record.h"

namespace admin {

enum class CheckIssue {
    // Damage: the loader has to mend these, and something may be lost.
    ShortHeader,      // the file ends before its 4-byte count
    NegativeCount,    // the count is below 0
    CountTooLarge,    // the count is above MaxAdmins
    SizeMismatch,     // the size is not 4 + 98 x count
    UnterminatedText, // a text field has no zero byte
    // Warnings: the file loads as it is, but a person should look.
    PermissionByte, // a permission byte other than 0 and 1 (it counts as granted)
    EmptyName,
    DuplicateName, // a name already used by an earlier record
    DuplicateId,   // a non-empty id already used by an earlier record
};

constexpr bool IsDamage(CheckIssue issue)
{
    return issue == CheckIssue::ShortHeader || issue == CheckIssue::NegativeCount ||
           issue == CheckIssue::CountTooLarge || issue == CheckIssue::SizeMismatch ||
           issue == CheckIssue::UnterminatedText;
}

struct CheckFinding {
    CheckIssue issue;
    int record = -1;                   // the record it is about (0-based), when it is about one
    int firstRecord = -1;              // DuplicateName / DuplicateId: the earliest record with the same value
    TextField field = TextField::Name; // UnterminatedText
    int permission = -1;               // PermissionByte
    unsigned char value = 0;           // PermissionByte
};

struct CheckReport {
    std::uint64_t fileSize = 0;
    std::int32_t declaredCount = 0;     // 0 when the file ends before the count
    int recordsExamined = 0;            // the records the loader would keep, all of them examined
    std::vector<CheckFinding> findings; // in file order, damage to the file as a whole first

    bool Damaged() const;
    int DamageCount() const;
    int WarningCount() const;
};

// data holds the first `available` bytes of a file that is fileSize bytes long; the records the
// loader would keep (at most MaxAdmins, and only whole ones) must be among them.
CheckReport CheckAdminBytes(const unsigned char* data, std::size_t available, std::uint64_t fileSize);

} // namespace admin
