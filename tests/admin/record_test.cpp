// The record layout, the permission catalogue and the table operations, checked against raw bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin_record.h"
#include "admindb_bytes.h"

namespace {

using admin::AdminTable;
using admin::TextField;
namespace ts = testing_support;

// Points into the table and is not a copy, so later changes show through it. The index is not
// checked.
const unsigned char* RawRecord(const AdminTable& table, int index)
{
    return reinterpret_cast<const unsigned char*>(&table.admins[index]);
}

// A copy, unlike RawRecord, so it keeps the bytes as they were at the time of the call.
ts::Bytes RecordAt(const AdminTable& table, int index)
{
    return ts::Bytes(RawRecord(table, index), RawRecord(table, index) + admin::RecordSize);
}

// A table of n records whose bytes are those of ts::NumberedFileBytes, set through the API.
std::unique_ptr<AdminTable> NumberedTable(int n)
{
    // On the heap because the table stores all its record slots inside the object, which is a lot
    // for a stack.
    auto table = std::make_unique<AdminTable>();
    for (int i = 0; i < n; ++i) {
        // The result is dereferenced unchecked, so n must not exceed 1000; after that
        // AppendDefault returns nullopt.
        const int at = *table->AppendDefault();
        table->SetText(at, TextField::Name, "admin" + std::to_string(i));
        table->SetText(at, TextField::Id, "id" + std::to_string(i));
        table->SetText(at, TextField::Password, "pw" + std::to_string(i));
    }
    return table;
}

struct FieldCase {
    TextField field;
    // Counted in bytes from the start of the record.
    std::size_t offset;
    // Includes the byte for the terminator, so the longest text is one less: 20 characters for a
    // width of 21.
    std::size_t width;
};

class TextFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TextFieldTest, ValueAtItsOffsetTerminatedAndNothingElseTouched)
{
    const FieldCase c = GetParam();
    ASSERT_EQ(admin::FieldWidth(c.field), c.width);
    ASSERT_EQ(admin::FieldLimit(c.field), c.width - 1);

    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    // 0x5A is neither the text written below nor zero, so a stray write of either kind shows up
    // anywhere in the record.
    std::memset(&table->admins[0], 0x5A, admin::RecordSize);

    const std::string full(c.width - 1, 'x'); // exactly the limit
    table->SetText(0, c.field, full);
    const ts::Bytes raw = RecordAt(*table, 0);
    // For Id, at offset 21 with width 25, bytes 0 to 20 stay 0x5A, 21 to 44 hold the text, 45 is
    // the terminator and everything from 46 on is untouched.
    for (std::size_t i = 0; i < admin::RecordSize; ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        if (i < c.offset || i >= c.offset + c.width)
            EXPECT_EQ(raw[i], 0x5A); // the other fields and the permissions
        else if (i < c.offset + c.width - 1)
            EXPECT_EQ(raw[i], 'x');
        else
            EXPECT_EQ(raw[i], 0); // the terminator in the field's last byte
    }
    EXPECT_EQ(table->GetText(0, c.field), full);
}

TEST_P(TextFieldTest, LongerValueIsCutToTheLimit)
{
    const FieldCase c = GetParam();
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    table->SetText(0, c.field, std::string(c.width + 10, 'y'));
    EXPECT_EQ(table->GetText(0, c.field), std::string(c.width - 1, 'y'));
    EXPECT_EQ(RawRecord(*table, 0)[c.offset + c.width - 1], 0);
    // For Password this is byte 67, the first permission, so an overrun there would grant a right
    // and not just spoil some text.
    EXPECT_EQ(RawRecord(*table, 0)[c.offset + c.width], 0) << "the next field is not written";
}

TEST_P(TextFieldTest, ShorterValueZeroFillsTheRestOfTheField)
{
    const FieldCase c = GetParam();
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    // Fills the field first, so that the tail of the longer value would be seen if the shorter one
    // did not clear it. Without the clearing, part of an old password would remain in the record.
    table->SetText(0, c.field, std::string(c.width - 1, 'z'));
    table->SetText(0, c.field, "ab");

    // Stays valid for the second half of the test, because setting the text again changes the same
    // bytes in place.
    const unsigned char* raw = RawRecord(*table, 0) + c.offset;
    EXPECT_EQ(raw[0], 'a');
    EXPECT_EQ(raw[1], 'b');
    for (std::size_t i = 2; i < c.width; ++i)
        EXPECT_EQ(raw[i], 0) << "byte " << i << " of the field";
    EXPECT_EQ(table->GetText(0, c.field), "ab");

    table->SetText(0, c.field, "");
    for (std::size_t i = 0; i < c.width; ++i)
        EXPECT_EQ(raw[i], 0) << "byte " << i << " of the field";
    EXPECT_EQ(table->GetText(0, c.field), "");
}

TEST_P(TextFieldTest, ValueTakenFromTheSameFieldIsSafe)
{
    // A caller may pass a view of the stored text back in, whole or in part.
    const FieldCase c = GetParam();
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    table->SetText(0, c.field, "abcdefghij");
    // Source and destination are the same bytes here, so clearing the field before copying would
    // lose the value.
    table->SetText(0, c.field, table->GetText(0, c.field));
    EXPECT_EQ(table->GetText(0, c.field), "abcdefghij");
    // The source starts three bytes into the destination and overlaps it. Seven characters move
    // down to bytes 0 to 6, and the zero fill may only follow once they have been moved.
    table->SetText(0, c.field, table->GetText(0, c.field).substr(3));
    EXPECT_EQ(table->GetText(0, c.field), "defghij");
}

TEST_P(TextFieldTest, FieldWithoutTerminatorReadsAsItsWholeWidth)
{
    const FieldCase c = GetParam();
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    // With no zero anywhere in the record, only the field's width can stop the read. Name gives 21
    // characters, one more than SetText would ever store, where a plain C string read would run on
    // into Id.
    std::memset(&table->admins[0], 'q', admin::RecordSize);
    EXPECT_EQ(table->GetText(0, c.field), std::string(c.width, 'q'));
}

// The fields follow each other without gaps: 0 + 21 = 21, 21 + 25 = 46, and 46 + 21 = 67, where
// the permissions begin.
INSTANTIATE_TEST_SUITE_P(Fields, TextFieldTest,
                         ::testing::Values(FieldCase{TextField::Name, 0, 21},
                                           FieldCase{TextField::Id, 21, 25},
                                           FieldCase{TextField::Password, 46, 21}),
                         [](const auto& info) { return std::string(admin::FieldLabel(info.param.field)); });

TEST(TextField, EmbeddedBytesArePassedThroughUntranslated)
{
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    // Seven bytes, none of them zero, which are not valid UTF-8 and include control characters;
    // they must come back unchanged.
    const std::string bytes = "\x80\x81\xff\xe9 \t\x01";
    table->SetText(0, TextField::Name, bytes);
    EXPECT_EQ(std::memcmp(table->admins[0].name, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(table->GetText(0, TextField::Name), bytes);
}

TEST(PermissionCatalogue, OrderIsTheFileFormat)
{
    // A permission is stored by its position, so moving or inserting a name would change what
    // existing files grant. "kick" at index 1, for example, is byte 68 of a record.
    const std::vector<std::string> expected = {
        "getposition", "kick",         "ban",         "ipban",          "hostban",      "banipmask",
        "banhostmask", "showid",       "showip",      "showhostname",   "mute",         "kill",
        "observe",     "lockobserve",  "weaponban",   "grenadeban",     "lockserver",   "nextlevel",
        "prevlevel",   "restart",      "forceverify", "lifecycle",      "queen",        "exosuit",
        "maskloss",    "friendlyfire", "popupnames",  "locationdamage", "classweapons", "showcity",
        "cityban"};
    // These two are ASSERTs because the loop indexes both lists up to PermissionCount.
    ASSERT_EQ(admin::PermissionCount, 31);
    ASSERT_EQ(expected.size(), admin::PermissionNames.size());
    for (int i = 0; i < admin::PermissionCount; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(admin::PermissionNames[i], expected[i]);
        EXPECT_EQ(admin::FindPermission(expected[i]), i);
    }
    EXPECT_EQ(admin::FindPermission("Kick"), std::nullopt) << "names are exact and lower case";
    EXPECT_EQ(admin::FindPermission(""), std::nullopt);
    EXPECT_EQ(admin::FindPermission("kick "), std::nullopt);
}

TEST(Permissions, EachIndexIsOneByteAfterTheTextFields)
{
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    for (int p = 0; p < admin::PermissionCount; ++p) {
        SCOPED_TRACE("permission " + std::to_string(p));
        // Cleared in each round, so the byte for p must be the only one set: byte 67 for the first
        // permission and byte 97 for the last, 30.
        std::memset(&table->admins[0], 0, admin::RecordSize);
        table->SetPermission(0, p, true);
        const ts::Bytes raw = RecordAt(*table, 0);
        for (std::size_t i = 0; i < admin::RecordSize; ++i)
            EXPECT_EQ(raw[i], i == 67 + static_cast<std::size_t>(p) ? 1 : 0) << "byte " << i;
        EXPECT_TRUE(table->GetPermission(0, p));
        table->SetPermission(0, p, false);
        EXPECT_EQ(RawRecord(*table, 0)[67 + p], 0);
        EXPECT_FALSE(table->GetPermission(0, p));
    }
}

TEST(Permissions, AnyNonzeroByteIsGranted)
{
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 1;
    // 128 and 255 are negative as signed characters, so a test for greater than zero would miss
    // them, and a comparison with 1 would miss 2 and 127 as well.
    for (const unsigned char byte : {0, 1, 2, 127, 128, 255}) {
        table->admins[0].permissions[5] = byte;
        EXPECT_EQ(table->GetPermission(0, 5), byte != 0) << "byte " << int{byte};
    }
    table->admins[0].permissions[5] = 255;
    table->SetPermission(0, 5, true);
    EXPECT_EQ(table->admins[0].permissions[5], 1) << "setting always stores 1";
}

TEST(AppendDefault, GivesNewWithEmptyFieldsAndNothingGranted)
{
    auto table = std::make_unique<AdminTable>();
    std::memset(table->admins, 0xEE, sizeof table->admins); // leftovers in unused slots
    ASSERT_EQ(table->AppendDefault(), 0);
    ASSERT_EQ(table->AppendDefault(), 1);
    EXPECT_EQ(table->adminCount, 2);
    const ts::Bytes expected = ts::RecordBytes({"New", "", "", {}});
    EXPECT_EQ(RecordAt(*table, 0), expected);
    EXPECT_EQ(RecordAt(*table, 1), expected);
    EXPECT_EQ(RawRecord(*table, 2)[0], 0xEE) << "the next free slot is not touched";
}

TEST(AppendDefault, TheThousandthIsAcceptedAndTheNextRefused)
{
    // Leaves exactly one free slot, index 999.
    auto table = NumberedTable(999);
    EXPECT_EQ(table->AppendDefault(), 999);
    EXPECT_EQ(table->adminCount, 1000);
    EXPECT_EQ(table->GetText(999, TextField::Name), "New");

    // The comparison below covers the whole object, so a refusal that wrote to any slot or to the
    // count would be noticed.
    auto before = std::make_unique<AdminTable>(*table);
    EXPECT_EQ(table->AppendDefault(), std::nullopt);
    EXPECT_EQ(table->adminCount, 1000);
    EXPECT_EQ(std::memcmp(before.get(), table.get(), sizeof(AdminTable)), 0) << "a refusal changes nothing";
}

struct RemoveCase {
    int count;
    // An index, so it must be less than count.
    int removed;
};

class RemoveTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTest, LaterRecordsMoveDownInOrder)
{
    const RemoveCase c = GetParam();
    auto table = NumberedTable(c.count);
    // The value runs from 1 to 250, so it is never zero and always fits in a byte. Record 250 has
    // the value 1 again, like record 0, but at permission 250 % 31 = 2 instead of 0.
    for (int i = 0; i < c.count; ++i) // distinct permissions so whole records can be told apart
        table->admins[i].permissions[i % admin::PermissionCount] = static_cast<unsigned char>(1 + i % 250);
    const auto before = std::make_unique<AdminTable>(*table);

    table->Remove(c.removed);
    ASSERT_EQ(table->adminCount, c.count - 1);
    for (int i = 0; i < table->adminCount; ++i) {
        // Removing 2 of 5 leaves slots 0 and 1 alone, while slots 2 and 3 take over records 3 and
        // 4.
        const int from = i < c.removed ? i : i + 1;
        ASSERT_EQ(RecordAt(*table, i), RecordAt(*before, from))
            << "slot " << i << " should hold record " << from;
    }
}

// Covers the only record, the first, one in the middle and the last, also in a full table, where
// the move must not reach past the final slot.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveTest,
                         ::testing::Values(RemoveCase{1, 0}, RemoveCase{5, 2}, RemoveCase{5, 0},
                                           RemoveCase{5, 4}, RemoveCase{1000, 0}, RemoveCase{1000, 500},
                                           RemoveCase{1000, 999}),
                         [](const auto& info) {
                             // Gives names such as remove_2_of_5. They must differ from case to
                             // case, since googletest rejects duplicates.
                             return "remove_" + std::to_string(info.param.removed) + "_of_" +
                                    std::to_string(info.param.count);
                         });

TEST(Remove, ThenAppendReusesTheFreedSlot)
{
    auto table = NumberedTable(3);
    table->Remove(2);
    // The freed slot may still hold the old record's bytes, so the append has to overwrite all of
    // it; the comparison below would show any that were left.
    EXPECT_EQ(table->AppendDefault(), 2);
    EXPECT_EQ(RecordAt(*table, 2), ts::RecordBytes({"New", "", "", {}}));
}

} // namespace
