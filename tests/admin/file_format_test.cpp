// Parsing and serialising "admindb" bytes, against fixtures built by hand from the layout.
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin_file.h"
#include "admindb_bytes.h"

namespace {

using admin::AdminTable;
using admin::LoadReport;
using admin::Problem;
using admin::TextField;
namespace ts = testing_support;

// Copies one record out of the table as the raw bytes it has in memory, so a test can hold it
// against 98 bytes of a file. Junk behind a terminator and permission bytes other than 0 and 1
// show up here, while GetText and GetPermission do not tell them apart.
ts::Bytes RecordAt(const AdminTable& table, int index)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&table.admins[index]);
    return ts::Bytes(p, p + admin::RecordSize);
}

LoadReport Parse(const ts::Bytes& bytes, AdminTable& table)
{
    return admin::ParseAdminFile(bytes.data(), bytes.size(), table);
}

// Takes `a` by value and grows that copy, so the caller's bytes stay as they were. DamageCases
// depends on this, since it builds many cases from the same `three`.
ts::Bytes Concat(ts::Bytes a, const ts::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Serialize, TableBuiltThroughTheApiGivesTheLayoutBytes)
{
    auto table = std::make_unique<AdminTable>();
    table->AppendDefault();
    table->SetText(0, TextField::Name, "Alice");
    table->SetText(0, TextField::Id, "STEAM_0:1:234");
    table->SetText(0, TextField::Password, "hunter2");
    table->SetPermission(0, 1, true);
    table->SetPermission(0, 30, true);
    // Record 1 is appended and then left alone, so it shows what AppendDefault gives by itself:
    // the name "New" and zero in every other field.
    table->AppendDefault();
    table->AppendDefault();
    // Twenty characters in a name of 21 bytes and 24 in an id of 25 are the longest texts that
    // still leave room for the terminator.
    table->SetText(2, TextField::Name, "12345678901234567890");
    table->SetText(2, TextField::Id, "123456789012345678901234");
    table->SetPermission(2, 0, true);

    const ts::Bytes expected = ts::FileBytes({{"Alice", "STEAM_0:1:234", "hunter2", {1, 30}},
                                              {"New", "", "", {}},
                                              {"12345678901234567890", "123456789012345678901234", "", {0}}});
    // Four count bytes and three records of 98 make 298. The size of the hand-built bytes is
    // checked first, so a slip in the fixture is not taken for one in the serializer.
    ASSERT_EQ(expected.size(), 298u);
    EXPECT_EQ(admin::SerializeAdminFile(*table), expected);
}

TEST(Serialize, EmptyTableIsFourZeroBytes)
{
    auto table = std::make_unique<AdminTable>();
    // A count of 0 is still written out. A file of no bytes at all is something else: DamageCases
    // expects it to be reported as a short header.
    EXPECT_EQ(admin::SerializeAdminFile(*table), (ts::Bytes{0, 0, 0, 0}));
}

TEST(Serialize, CountIsLittleEndian)
{
    const auto table = std::make_unique<AdminTable>();
    // The count is set directly instead of appending 515 times. Just the size and the count bytes
    // are checked, so the contents of the records do not matter. The `const` covers the pointer,
    // not the table it points to.
    table->adminCount = 0x0203; // 515 records: two nonzero count bytes in a known order
    const ts::Bytes bytes = admin::SerializeAdminFile(*table);
    ASSERT_EQ(bytes.size(), 4 + 98u * 515);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
}

TEST(Serialize, ThousandRecordsAre98004Bytes)
{
    auto table = std::make_unique<AdminTable>();
    const ts::Bytes file = ts::NumberedFileBytes(1000);
    // A thousand is the largest count that loads without a complaint; with 1001 the parser reports
    // CountTooLarge. The parse has to be clean here, or the byte comparison below would be
    // measuring the parser.
    ASSERT_FALSE(Parse(file, *table).Damaged());
    const ts::Bytes bytes = admin::SerializeAdminFile(*table);
    EXPECT_EQ(bytes.size(), 98004u);
    EXPECT_EQ(admin::FileSizeFor(1000), 98004u);
    EXPECT_EQ(bytes, file);
}

// Told without building the bytes, so checked against building them: each case changes one thing
// in a copy of a table of three.
TEST(Serialize, SameFileBytesIsWhetherTheBytesAreTheSame)
{
    auto table = std::make_unique<AdminTable>();
    ASSERT_FALSE(
        Parse(ts::FileBytes(
                  {{"Alice", "A-1", "pw", {0, 5}}, {"Bob", "B-2", "", {5}}, {"Carol", "C-3", "pw2", {30}}}),
              *table)
            .Damaged());
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // the copy it is handed.
        void (*change)(AdminTable&);
        bool same;
    };
    // Some of these changes cannot be seen through the getters. Byte 20 of "Bob" lies behind its
    // terminator, and a permission byte of 2 still reads as granted, yet both alter the file.
    // Record 3 is the reverse case: it lies past the count of 3, so it is not written and the
    // files stay equal.
    const Case cases[] = {
        {"nothing", [](AdminTable&) {}, true},
        {"the first byte", [](AdminTable& t) { t.admins[0].name[0] = 'a'; }, false},
        {"a byte after a name's end", [](AdminTable& t) { t.admins[1].name[20] = 'x'; }, false},
        {"a granted byte 2 for 1", [](AdminTable& t) { t.admins[1].permissions[5] = 2; }, false},
        {"the last byte of the last record", [](AdminTable& t) { t.admins[2].permissions[30] = 0; }, false},
        {"one record fewer", [](AdminTable& t) { --t.adminCount; }, false},
        {"a record past the count", [](AdminTable& t) { t.admins[3].name[0] = 'x'; }, true},
        {"a count below 0, which a file holds as 0", [](AdminTable& t) { t.adminCount = -5; }, false},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so changes do not add up from one case to the next.
        auto changed = std::make_unique<AdminTable>(*table);
        c.change(*changed);
        // Asked in both directions, because the answer must not depend on which table comes first.
        // With one record fewer, comparing just the records of the shorter table would find no
        // difference.
        EXPECT_EQ(admin::SameFileBytes(*table, *changed), c.same) << c.what;
        EXPECT_EQ(admin::SameFileBytes(*changed, *table), c.same) << c.what;
        // Building both files confirms the expected value itself, so a wrong entry in the case
        // list fails here.
        EXPECT_EQ(admin::SerializeAdminFile(*table) == admin::SerializeAdminFile(*changed), c.same) << c.what;
    }
    auto negative = std::make_unique<AdminTable>();
    // The base table holds three records, so the list above can show a negative count only as a
    // difference. Against an empty table it has to be equal, since both are written as four zero
    // bytes.
    negative->adminCount = -5;
    EXPECT_TRUE(admin::SameFileBytes(*negative, *std::make_unique<AdminTable>()));
}

TEST(Parse, FieldsComeFromTheirOffsetsInFileOrder)
{
    auto table = std::make_unique<AdminTable>();
    const ts::Bytes file =
        ts::FileBytes({{"first", "id-one", "secret", {0, 2, 30}}, {"second", "", "pw", {}}});
    const LoadReport report = Parse(file, *table);
    EXPECT_EQ(report.status, admin::LoadStatus::Loaded);
    EXPECT_FALSE(report.Damaged());
    EXPECT_EQ(report.declaredCount, 2);
    EXPECT_EQ(report.fileSize, file.size());
    ASSERT_EQ(table->adminCount, 2);
    EXPECT_EQ(table->GetText(0, TextField::Name), "first");
    EXPECT_EQ(table->GetText(0, TextField::Id), "id-one");
    EXPECT_EQ(table->GetText(0, TextField::Password), "secret");
    EXPECT_EQ(table->GetText(1, TextField::Name), "second");
    EXPECT_EQ(table->GetText(1, TextField::Id), "");
    EXPECT_EQ(table->GetText(1, TextField::Password), "pw");
    // All 31 permissions are read, not just the granted ones, so a field read one byte too early
    // or too late shows up. Record 0 grants the first, the last and one with a gap beside it.
    for (int p = 0; p < admin::PermissionCount; ++p) {
        EXPECT_EQ(table->GetPermission(0, p), p == 0 || p == 2 || p == 30) << "permission " << p;
        EXPECT_FALSE(table->GetPermission(1, p)) << "permission " << p;
    }
}

TEST(Parse, UntouchedFileWritesBackByteForByte)
{
    // Bytes after a terminator, odd permission bytes and every high byte value are all kept.
    ts::Bytes file =
        ts::FileBytes({{"ab", "x", "", {}}, {"Caf\xe9\x80\x81\x8d\x8f\x90\x9d\xff", "id", "pw", {3}}});
    const std::string leftover = "leftover";
    // The eight bytes land in name bytes 3 to 10. The end of the 21-byte field stays zero.
    std::memcpy(&file[4 + 3], leftover.data(), leftover.size()); // after name "ab\0"
    file[4 + 21 + 2] = 0xFF;                                     // after id "x\0"
    file[4 + 46 + 1] = 'S';                                      // after the empty password
    // Permission bytes 7 and 8 of record 0 get values other than 0 and 1. They must read as
    // granted and still be written back as 2 and 255.
    file[4 + 67 + 7] = 2;
    file[4 + 67 + 8] = 255;
    for (int i = 0; i < 3; ++i) { // a third record holding every byte value in its fields
        // The values count on from one record to the next and skip 0. The first record holds 1 to
        // 98, the second 99 to 196, and the third 197 to 255 followed by 1 to 39.
        ts::Bytes rec(98);
        for (std::size_t b = 0; b < rec.size(); ++b)
            rec[b] = static_cast<unsigned char>(1 + (b + 98u * i) % 255);
        // These are the last bytes of name, id and password. Without a zero in each field the
        // parser would report unterminated text and change the record, and the file would no
        // longer come back byte for byte.
        rec[20] = rec[45] = rec[66] = 0;
        file = Concat(file, rec);
    }
    // FileBytes wrote a count of 2 and three records were added by hand, so the low byte of the
    // count is raised to 5.
    file[0] = 5;

    auto table = std::make_unique<AdminTable>();
    const LoadReport report = Parse(file, *table);
    ASSERT_FALSE(report.Damaged());
    ASSERT_EQ(table->adminCount, 5);
    EXPECT_EQ(table->GetText(0, TextField::Name), "ab");
    EXPECT_TRUE(table->GetPermission(0, 7));
    EXPECT_TRUE(table->GetPermission(0, 8));
    EXPECT_EQ(admin::SerializeAdminFile(*table), file);

    // Once a field is set again, its bytes past the terminator are zero.
    table->SetText(0, TextField::Name, table->GetText(0, TextField::Name));
    const ts::Bytes after = admin::SerializeAdminFile(*table);
    // The range runs from the byte after "ab" and its terminator up to, but not including, the
    // first byte of the id.
    for (std::size_t i = 4 + 3; i < 4 + 21; ++i)
        EXPECT_EQ(after[i], 0) << "byte " << i;
    EXPECT_EQ(after[4 + 21 + 2], 0xFF) << "the id field was not set";
}

// One damaged or foreign file and what loading it must give.
struct DamageCase {
    const char* name;
    ts::Bytes bytes;
    int kept;              // records loaded; they must be the file's first ones
    std::int32_t declared; // the count the report gives
    bool shortHeader = false, negativeCount = false, countTooLarge = false, truncated = false,
         trailingBytes = false;
};

// Replaces the four count bytes and leaves the records alone, so that header and content can
// disagree. The bytes given must already hold a header, because the copy does not make them
// longer.
ts::Bytes WithCount(ts::Bytes bytes, std::int32_t count)
{
    ts::Bytes head;
    ts::AppendLe32(head, count);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// Meant for cutting: a size above the present one would add zero bytes instead.
ts::Bytes Truncate(ts::Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<DamageCase> DamageCases()
{
    const ts::Bytes three = ts::NumberedFileBytes(3);
    const ts::Bytes many = ts::NumberedFileBytes(1001);
    std::vector<DamageCase> cases;
    // The flags after the declared count go by position: shortHeader, negativeCount,
    // countTooLarge, truncated, trailingBytes. Those left out are false. Below four bytes there is
    // no count to read, so 0 is declared even when the first byte is 1.
    cases.push_back({"empty_file", {}, 0, 0, true});
    cases.push_back({"one_byte", {1}, 0, 0, true});
    cases.push_back({"three_bytes", {1, 0, 0}, 0, 0, true});
    // A negative count keeps nothing and sets its own flag alone. The 294 bytes of records behind
    // it are not reported as trailing as well.
    cases.push_back({"count_minus_one", WithCount(three, -1), 0, -1, false, true});
    cases.push_back({"count_int_min", WithCount(three, INT32_MIN), 0, INT32_MIN, false, true});
    // The first 1000 records are kept. The last one is not called trailing, because the declared
    // count of 1001 covers it.
    cases.push_back({"count_1001_with_1001_records", many, 1000, 1001, false, false, true});
    // Two problems at once: the count is above the limit, and the file ends long before that many
    // records. The three whole records are kept all the same.
    cases.push_back({"count_int_max_with_3_records", WithCount(three, INT32_MAX), 3, INT32_MAX, false, false,
                     true, true});
    cases.push_back({"count_1001_with_3_records", WithCount(three, 1001), 3, 1001, false, false, true, true});
    // This leaves 250 bytes, which is the header, two whole records and 50 bytes of a third. The
    // partial record is dropped, as is the one in the next case that lacks a single byte.
    cases.push_back(
        {"ends_inside_third_record", Truncate(three, 4 + 98 * 2 + 50), 2, 3, false, false, false, true});
    cases.push_back(
        {"ends_one_byte_short", Truncate(three, 4 + 98 * 3 - 1), 2, 3, false, false, false, true});
    cases.push_back({"count_but_no_records", Truncate(three, 4), 0, 3, false, false, false, true});
    cases.push_back({"count_4_with_3_records", WithCount(three, 4), 3, 4, false, false, false, true});
    cases.push_back({"one_trailing_byte", Concat(three, {0}), 3, 3, false, false, false, false, true});
    // The count limits what is kept even when more whole records follow. The third record becomes
    // 98 trailing bytes.
    cases.push_back({"count_2_with_3_records", WithCount(three, 2), 2, 2, false, false, false, false, true});
    cases.push_back({"count_0_with_3_records", WithCount(three, 0), 0, 0, false, false, false, false, true});
    return cases;
}

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileTest, KeepsTheWholeRecordsItMayAndSaysWhy)
{
    const DamageCase& c = GetParam();
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 17; // whatever was there before is gone
    const LoadReport report = Parse(c.bytes, *table);

    // The status stays Loaded however bad the content is, even for an empty file. What is wrong
    // with the bytes is told by the Problem flags alone.
    EXPECT_EQ(report.status, admin::LoadStatus::Loaded);
    EXPECT_EQ(report.fileSize, c.bytes.size());
    EXPECT_EQ(report.declaredCount, c.declared);
    EXPECT_EQ(report.Has(Problem::ShortHeader), c.shortHeader);
    EXPECT_EQ(report.Has(Problem::NegativeCount), c.negativeCount);
    EXPECT_EQ(report.Has(Problem::CountTooLarge), c.countTooLarge);
    EXPECT_EQ(report.Has(Problem::Truncated), c.truncated);
    EXPECT_EQ(report.Has(Problem::TrailingBytes), c.trailingBytes);
    EXPECT_EQ(report.Count(Problem::UnterminatedText), 0);
    EXPECT_TRUE(report.Damaged());
    ASSERT_EQ(table->adminCount, c.kept);
    for (int i = 0; i < c.kept; ++i) {
        // Record i starts at 4 + 98 * i. With nothing kept the loop does not run, so no iterator
        // is formed past the end of a file shorter than its header.
        const ts::Bytes expected(c.bytes.begin() + 4 + 98 * i, c.bytes.begin() + 4 + 98 * (i + 1));
        ASSERT_EQ(RecordAt(*table, i), expected) << "record " << i;
    }
    // What is kept is a table this program would write: it reads back undamaged.
    auto again = std::make_unique<AdminTable>();
    // The count written is the number of records kept, not the one declared: 3, for example, where
    // the damaged file claimed INT32_MAX.
    EXPECT_FALSE(Parse(admin::SerializeAdminFile(*table), *again).Damaged());
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parse, NeverReadsPastTheBytesGiven)
{
    // Each prefix of a file is copied into a buffer of exactly its size, so that a sanitizer
    // build catches a read past the end.
    const ts::Bytes file = ts::NumberedFileBytes(3);
    auto table = std::make_unique<AdminTable>();
    for (std::size_t size = 0; size <= file.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        // For size 0 one byte is allocated, so the parser is still handed a real buffer while
        // being told that it holds nothing.
        const auto exact = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
        std::memcpy(exact.get(), file.data(), size);
        admin::ParseAdminFile(exact.get(), size, *table);
        // Sizes under 4 are sorted out first, since `size - 4` is unsigned and would wrap round.
        // The division drops a partial record: 101 bytes give 97 / 98 = 0 records, and 102 bytes
        // give 1.
        EXPECT_EQ(table->adminCount, size < 4 ? 0 : static_cast<int>((size - 4) / 98));
    }
}

struct UnterminatedCase {
    const char* name;
    // The offset counts from the start of the record, so the test adds 4 for the header. The width
    // includes the byte for the terminator.
    std::size_t offset, width;
    TextField field;
};

class UnterminatedFieldTest : public ::testing::TestWithParam<UnterminatedCase> {};

TEST_P(UnterminatedFieldTest, KeepsWidthMinusOneBytesAndGetsATerminator)
{
    const UnterminatedCase& c = GetParam();
    ts::Bytes file = ts::FileBytes({{"name", "id", "pw", {4}}});
    // Fills the whole field with letters and no zero, 'A' to 'U' for 21 bytes and 'A' to 'Y' for
    // 25. The fields beside it keep their terminators, so exactly one problem is expected.
    for (std::size_t i = 0; i < c.width; ++i)
        file[4 + c.offset + i] = static_cast<unsigned char>('A' + i);
    auto table = std::make_unique<AdminTable>();
    const LoadReport report = Parse(file, *table);
    EXPECT_EQ(report.Count(Problem::UnterminatedText), 1);
    EXPECT_TRUE(report.Damaged());
    ASSERT_EQ(table->adminCount, 1);

    std::string expected;
    // Stops one short of the width, because the last letter gives way to the terminator. A 21-byte
    // field reads back as 'A' to 'T'.
    for (std::size_t i = 0; i + 1 < c.width; ++i)
        expected += static_cast<char>('A' + i);
    EXPECT_EQ(table->GetText(0, c.field), expected);
    ts::Bytes mended(file.begin() + 4, file.end());
    mended[c.offset + c.width - 1] = 0;
    EXPECT_EQ(RecordAt(*table, 0), mended) << "only the field's last byte changes";
}

INSTANTIATE_TEST_SUITE_P(Fields, UnterminatedFieldTest,
                         ::testing::Values(UnterminatedCase{"name", 0, 21, TextField::Name},
                                           UnterminatedCase{"id", 21, 25, TextField::Id},
                                           UnterminatedCase{"password", 46, 21, TextField::Password}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parse, CountsEveryUnterminatedFieldOfEveryRecord)
{
    ts::Bytes file = ts::FileBytes({{}, {}});
    // The three text fields take 21 + 25 + 21 = 67 bytes. Record 0 adds three problems and record
    // 1 adds one, so the total of 4 counts fields and not records.
    std::fill(file.begin() + 4, file.begin() + 4 + 67, 'x');                // all three fields of record 0
    std::fill(file.begin() + 4 + 98 + 46, file.begin() + 4 + 98 + 67, 'y'); // the password of record 1
    std::fill(file.begin() + 4 + 67, file.begin() + 4 + 98, 0xFF);          // permissions are not text
    auto table = std::make_unique<AdminTable>();
    const LoadReport report = Parse(file, *table);
    EXPECT_EQ(report.Count(Problem::UnterminatedText), 4);
    ASSERT_EQ(table->adminCount, 2);
    EXPECT_EQ(table->GetText(0, TextField::Name), std::string(20, 'x'));
    EXPECT_EQ(table->GetText(0, TextField::Id), std::string(24, 'x'));
    EXPECT_EQ(table->GetText(0, TextField::Password), std::string(20, 'x'));
    EXPECT_EQ(table->GetText(1, TextField::Password), std::string(20, 'y'));
    for (int p = 0; p < admin::PermissionCount; ++p)
        EXPECT_EQ(table->admins[0].permissions[p], 0xFF) << "permission " << p;
}

TEST(Parse, TerminatedFieldKeepsEveryByteAfterItsTerminator)
{
    ts::Bytes file = ts::FileBytes({{}});
    // The values run from 0x80 to 0xC2, so the only zeros in the text fields are the three set
    // below.
    for (std::size_t i = 0; i < 67; ++i)
        file[4 + i] = static_cast<unsigned char>(0x80 + i);
    file[4 + 0] = 0;  // empty name followed by 20 bytes of junk
    file[4 + 44] = 0; // id terminated in its second-last byte, its last byte is junk
    file[4 + 66] = 0; // password terminated in its last byte
    auto table = std::make_unique<AdminTable>();
    const LoadReport report = Parse(file, *table);
    EXPECT_FALSE(report.Damaged());
    // Compared as raw bytes: a field with a terminator anywhere in it is left alone, even when its
    // last byte is not zero, as with the id here.
    EXPECT_EQ(RecordAt(*table, 0), ts::Bytes(file.begin() + 4, file.end()));
    EXPECT_EQ(table->GetText(0, TextField::Name), "");
    EXPECT_EQ(table->GetText(0, TextField::Id).size(), 23u);
    EXPECT_EQ(table->GetText(0, TextField::Password).size(), 20u);
}

TEST(Parse, PermissionBytesAreKeptAsTheyAre)
{
    ts::Bytes file = ts::FileBytes({{"p", "", "", {}}});
    // The product passes 255 from index 29 on and wraps in the byte: 261 becomes 5, which is still
    // not zero. Index 30 is overwritten afterwards.
    for (int p = 0; p < 31; ++p)
        file[4 + 67 + p] = static_cast<unsigned char>(p * 9); // zero only at index 0
    file[4 + 67 + 30] = 255;
    file[4 + 67 + 1] = 2;
    auto table = std::make_unique<AdminTable>();
    ASSERT_FALSE(Parse(file, *table).Damaged());
    for (int p = 0; p < 31; ++p) {
        EXPECT_EQ(table->admins[0].permissions[p], file[4 + 67 + p]) << "permission " << p;
        EXPECT_EQ(table->GetPermission(0, p), p != 0) << "permission " << p;
    }
    EXPECT_EQ(admin::SerializeAdminFile(*table), file);
}

} // namespace
