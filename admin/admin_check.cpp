/*
 * Examines the raw bytes of an admin file without altering them. CheckAdminBytes judges the
 * header, count and size first, returning early when no records can be located, then walks the
 * records that are both declared and present. What it finds goes into one list in the report, from
 * which the damage and warning counts are worked out on demand.
 */
#include "admin_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "admin_file.h"

namespace admin {

namespace {

// The bytes up to the first zero byte, or the whole width when there is none.
std::string_view FieldText(const unsigned char* field, std::size_t width)
{
    // The search stops at the field's width, so a field without a zero byte does not run on into
    // its neighbour.
    const auto* p = reinterpret_cast<const char*>(field);
    const void* zero = std::memchr(p, 0, width);
    return {p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : width};
}

} // namespace

bool CheckReport::Damaged() const
{
    return DamageCount() > 0;
}

int CheckReport::DamageCount() const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [](const CheckFinding& f) { return IsDamage(f.issue); }));
}

// Whatever IsDamage does not name counts as a warning, including an issue added to the enum later.
int CheckReport::WarningCount() const
{
    return static_cast<int>(findings.size()) - DamageCount();
}

CheckReport CheckAdminBytes(const unsigned char* data, std::size_t available, std::uint64_t fileSize)
{
    CheckReport report;
    report.fileSize = fileSize;
    available = static_cast<std::size_t>(std::min<std::uint64_t>(available, fileSize));

    // Besides reporting a cut-off header, this keeps the subtractions of 4 further down from
    // wrapping round.
    if (fileSize < 4 || available < 4) {
        report.findings.push_back({CheckIssue::ShortHeader});
        return report;
    }
    const std::int32_t count = ReadLe32(data);
    report.declaredCount = count;
    if (count < 0) {
        // Nothing after a negative count can be told apart into records, or measured against it.
        report.findings.push_back({CheckIssue::NegativeCount});
        return report;
    }
    // Neither a count too large nor a wrong size ends the check: the records that are there are
    // still examined.
    if (count > MaxAdmins)
        report.findings.push_back({CheckIssue::CountTooLarge});
    if (fileSize != FileSizeFor(count))
        report.findings.push_back({CheckIssue::SizeMismatch});

    const std::uint64_t whole = (fileSize - 4) / RecordSize;
    const std::size_t present = (available - 4) / RecordSize;
    // The smallest limit wins: a count of 3 in a file of 250 bytes gives (250 - 4) / 98 = 2
    // records, and the 50 bytes left over are not looked at. The cast of count relies on negative
    // values having returned above.
    const int examined = static_cast<int>(
        std::min<std::uint64_t>({static_cast<std::uint64_t>(count), MaxAdmins, whole, present}));
    report.recordsExamined = examined;

    struct Field {
        TextField field;
        std::size_t offset;
    };
    constexpr Field textFields[] = {{TextField::Name, offsetof(AdminRecord, name)},
                                    {TextField::Id, offsetof(AdminRecord, id)},
                                    {TextField::Password, offsetof(AdminRecord, password)}};
    // The keys are views into data, not copies; the findings keep only record indices.
    std::unordered_map<std::string_view, int> firstWithName, firstWithId;
    firstWithName.reserve(static_cast<std::size_t>(examined));
    firstWithId.reserve(static_cast<std::size_t>(examined));

    for (int i = 0; i < examined; ++i) {
        const unsigned char* record = data + 4 + RecordSize * static_cast<std::size_t>(i);
        for (const Field& f : textFields) {
            if (!std::memchr(record + f.offset, 0, FieldWidth(f.field))) {
                CheckFinding finding{CheckIssue::UnterminatedText, i};
                finding.field = f.field;
                report.findings.push_back(finding);
            }
        }
        const unsigned char* permissions = record + offsetof(AdminRecord, permissions);
        for (int p = 0; p < PermissionCount; ++p) {
            if (permissions[p] > 1) {
                CheckFinding finding{CheckIssue::PermissionByte, i};
                finding.permission = p;
                finding.value = permissions[p];
                report.findings.push_back(finding);
            }
        }
        const std::string_view name = FieldText(record + offsetof(AdminRecord, name), NameWidth);
        if (name.empty()) {
            report.findings.push_back({CheckIssue::EmptyName, i});
        } else if (const auto [it, added] = firstWithName.emplace(name, i); !added) {
            // A failed emplace leaves the first index in place, so if records 0, 4 and 7 share a
            // name, both later findings point to 0.
            report.findings.push_back({CheckIssue::DuplicateName, i, it->second});
        }
        const std::string_view id = FieldText(record + offsetof(AdminRecord, id), IdWidth);
        // An empty id is neither reported nor remembered, so several admins may go without one.
        if (!id.empty()) {
            if (const auto [it, added] = firstWithId.emplace(id, i); !added)
                report.findings.push_back({CheckIssue::DuplicateId, i, it->second});
        }
    }
    return report;
}

} // namespace admin
