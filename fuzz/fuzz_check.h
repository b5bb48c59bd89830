// The property every input to the parser must keep, shared by the fuzz target and by the test that
// replays the checked-in corpus. The expected table is worked out from the layout here, not taken
// from the parser, so that a parser fault cannot agree with itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "admin_file.h"
#include "admin_record.h"

namespace fuzz_check {

// Empty when the input keeps every property; otherwise what went wrong.
inline std::string CheckParse(const unsigned char* data, std::size_t size)
{
    using namespace admin;
    constexpr std::size_t kFields[3][2] = {
        {0, NameWidth}, {NameWidth, IdWidth}, {NameWidth + IdWidth, PasswordWidth}};

    // Slots start as garbage: whatever the parser keeps must come from the input alone.
    auto table = std::make_unique<AdminTable>();
    std::memset(table->admins, 0xA5, sizeof table->admins);
    table->adminCount = -7;
    const LoadReport report = ParseAdminFile(data, size, *table);

    // How many records the layout allows this input to give.
    std::int64_t expected = 0;
    if (size >= 4) {
        const auto raw = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                         static_cast<std::uint32_t>(data[3]) << 24;
        const auto count = static_cast<std::int32_t>(raw);
        expected = std::min<std::int64_t>(
            {count < 0 ? 0 : count, MaxAdmins, static_cast<std::int64_t>((size - 4) / RecordSize)});
    }
    if (report.status != LoadStatus::Loaded)
        return "status is not Loaded";
    if (table->adminCount < 0 || table->adminCount > MaxAdmins)
        return "count " + std::to_string(table->adminCount) + " outside 0..1000";
    if (table->adminCount != expected)
        return "count " + std::to_string(table->adminCount) + ", expected " + std::to_string(expected);

    int unterminated = 0;
    for (int i = 0; i < table->adminCount; ++i) {
        const auto* kept = reinterpret_cast<const unsigned char*>(&table->admins[i]);
        const unsigned char* in = data + 4 + RecordSize * static_cast<std::size_t>(i);
        for (const auto& field : kFields) {
            const std::size_t at = field[0], width = field[1];
            if (!std::memchr(kept + at, 0, width))
                return "record " + std::to_string(i) + ": a text field has no terminator";
            // A field is kept as it was, except that one without a terminator loses its last byte.
            const bool hadZero = std::memchr(in + at, 0, width) != nullptr;
            unterminated += !hadZero;
            if (std::memcmp(kept + at, in + at, width - 1) != 0 ||
                (hadZero && kept[at + width - 1] != in[at + width - 1]))
                return "record " + std::to_string(i) + ": a text field was changed";
        }
        if (std::memcmp(kept + 67, in + 67, PermissionCount) != 0)
            return "record " + std::to_string(i) + ": permission bytes were changed";
    }
    if (report.Count(Problem::UnterminatedText) != unterminated)
        return "reported " + std::to_string(report.Count(Problem::UnterminatedText)) +
               " unterminated fields, found " + std::to_string(unterminated);

    // The file-level findings follow from the size and the count alone.
    if (size >= 4) {
        const std::int64_t count = report.declaredCount;
        const bool truncated = count >= 0 && size < 4 + 98 * static_cast<std::uint64_t>(count);
        const bool trailing = count >= 0 && size > 4 + 98 * static_cast<std::uint64_t>(count);
        if (report.Has(Problem::Truncated) != truncated || report.Has(Problem::TrailingBytes) != trailing ||
            report.Has(Problem::CountTooLarge) != (count > MaxAdmins) ||
            report.Has(Problem::NegativeCount) != (count < 0))
            return "file-level findings disagree with the size and the count";
    } else if (!report.Has(Problem::ShortHeader)) {
        return "a file shorter than its count is not reported";
    }

    // A full check mends exactly as a load does and finds the same damage, plus its warnings.
    auto checked = std::make_unique<AdminTable>();
    LoadOptions everything;
    everything.examine = Examine::Everything;
    const LoadReport full = ParseAdminFile(data, size, *checked, everything);
    if (checked->adminCount != table->adminCount ||
        std::memcmp(checked->admins, table->admins,
                    RecordSize * static_cast<std::size_t>(table->adminCount)) != 0)
        return "a full check loads another table";
    std::vector<Problem> damage, fullDamage;
    for (const Finding& f : report.findings)
        damage.push_back(f.problem);
    for (const Finding& f : full.findings) {
        if (IsDamage(f.problem))
            fullDamage.push_back(f.problem);
    }
    if (damage != fullDamage)
        return "a full check finds other damage than a load";

    // Written back and read again, the table is the same and its file is undamaged.
    const std::vector<unsigned char> bytes = SerializeAdminFile(*table);
    if (bytes.size() != FileSizeFor(table->adminCount))
        return "serialised " + std::to_string(bytes.size()) + " bytes for " +
               std::to_string(table->adminCount) + " records";
    auto again = std::make_unique<AdminTable>();
    const LoadReport second = ParseAdminFile(bytes.data(), bytes.size(), *again);
    if (second.Damaged())
        return "a serialised table reads back as damaged";
    if (again->adminCount != table->adminCount)
        return "count changed on the round trip";
    if (std::memcmp(again->admins, table->admins, RecordSize * static_cast<std::size_t>(table->adminCount)) !=
        0)
        return "records changed on the round trip";
    if (SerializeAdminFile(*again) != bytes)
        return "the second serialisation differs from the first";
    return {};
}

} // namespace fuzz_check
