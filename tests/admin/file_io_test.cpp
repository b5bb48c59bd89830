// Loading and saving "admindb" on a real file system, on every system: what is written, bytes that
// a text-mode stream would change, and failed saves that must leave the old file exactly as it was.
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "admin_file.h"
#include "admindb_bytes.h"
#include "file_io_fixture.h"
#include "os_support.h"

namespace {

using admin::AdminTable;
using admin::LoadStatus;
using admin::TextField;
using file_io::FailedSaveTest;
using file_io::ScopedCwd;
using file_io::TableFrom;
using test_os::TempDir;
namespace fs = std::filesystem;
namespace ts = testing_support;

// ---- Loading ----

TEST(Load, FileOnDiskGivesItsRecords)
{
    TempDir dir;
    const ts::Bytes file = ts::FileBytes({{"one", "1", "p1", {2}}, {"two", "2", "p2", {}}});
    ts::WriteBytes(dir / "admindb", file);
    auto table = std::make_unique<AdminTable>();
    // The old count must be replaced by what the file says, not added to.
    table->adminCount = 9;
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "admindb").string());
    EXPECT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_FALSE(report.Damaged());
    EXPECT_EQ(report.fileSize, file.size());
    ASSERT_EQ(table->adminCount, 2);
    EXPECT_EQ(table->GetText(0, TextField::Name), "one");
    EXPECT_EQ(table->GetText(1, TextField::Name), "two");
    EXPECT_EQ(admin::SerializeAdminFile(*table), file);
}

TEST(Load, DefaultNameIsInTheWorkingDirectory)
{
    TempDir dir;
    ts::WriteBytes(dir / "admindb", ts::NumberedFileBytes(2));
    ScopedCwd cwd(dir.path());
    auto table = std::make_unique<AdminTable>();
    // No path is passed, so the default file name is looked up in the working directory that
    // ScopedCwd has just set.
    EXPECT_EQ(admin::LoadAdminFile(*table).status, LoadStatus::Loaded);
    EXPECT_EQ(table->adminCount, 2);
}

TEST(Load, LargeFileReportsItsRealSizeAndTrailingBytes)
{
    TempDir dir;
    ts::Bytes file = ts::NumberedFileBytes(1000);
    // The file grows to 598004 bytes, although 98004 would hold all its records. The report must
    // still give the whole size, so the loader cannot just measure the part it can use.
    file.resize(file.size() + 500000, 0x77);
    ts::WriteBytes(dir / "admindb", file);
    auto table = std::make_unique<AdminTable>();
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "admindb").string());
    EXPECT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_EQ(report.fileSize, file.size());
    EXPECT_TRUE(report.Has(admin::Problem::TrailingBytes));
    EXPECT_FALSE(report.Has(admin::Problem::Truncated));
    ASSERT_EQ(table->adminCount, 1000);
    EXPECT_EQ(table->GetText(999, TextField::Name), "admin999");
}

TEST(Load, MissingFileIsNoFileAndEmpty)
{
    TempDir dir;
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 5;
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "admindb").string());
    EXPECT_EQ(report.status, LoadStatus::NoFile);
    EXPECT_EQ(table->adminCount, 0);
    // A missing file has a status of its own and is not counted as damage. The table is empty and
    // ready for use.
    EXPECT_FALSE(report.Damaged());
}

TEST(Load, AFolderIsNeverReadAndEmpty)
{
    TempDir dir;
    fs::create_directory(dir / "a_directory");
    auto table = std::make_unique<AdminTable>();
    // The count starts above zero, so the 0 checked below has to come from the load.
    table->adminCount = 5;
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "a_directory").string());
    EXPECT_EQ(report.status, LoadStatus::NotRegular);
    EXPECT_EQ(report.error, "not a regular file");
    EXPECT_EQ(table->adminCount, 0);
}

// ---- Saving: what is written ----

TEST(Save, ThousandRecordsWrite98004Bytes)
{
    TempDir dir;
    const ts::Bytes file = ts::NumberedFileBytes(1000);
    const auto table = TableFrom(file);
    const admin::SaveResult result = admin::SaveAdminFile(*table, (dir / "admindb").string());
    ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);
    EXPECT_EQ(fs::file_size(dir / "admindb"), 98004u);
    EXPECT_EQ(ts::ReadBytes(dir / "admindb"), file);
}

TEST(Save, FewerRecordsReplaceTheWholeOldContent)
{
    TempDir dir;
    // The old file is 494 bytes and the new one 298. Writing over the start without cutting the
    // rest would leave the tail of the old records behind.
    ts::WriteBytes(dir / "admindb", ts::NumberedFileBytes(5));
    const ts::Bytes three = ts::NumberedFileBytes(3);
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(three), (dir / "admindb").string()));
    EXPECT_EQ(fs::file_size(dir / "admindb"), 298u);
    EXPECT_EQ(ts::ReadBytes(dir / "admindb"), three);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"admindb"});
}

TEST(Save, EmptyTableWithNoFileCreatesFourZeroBytes)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    auto table = std::make_unique<AdminTable>();
    EXPECT_EQ(admin::LoadAdminFile(*table).status, LoadStatus::NoFile);
    // An empty table is saved as a count of 0 and not as a file without bytes, which would load as
    // damaged. The save also works where the load before it found no file.
    ASSERT_TRUE(admin::SaveAdminFile(*table));
    EXPECT_EQ(ts::ReadBytes(dir / "admindb"), (ts::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"admindb"});
}

TEST(Save, LoadThenSaveOfAnUntouchedFileIsByteForByte)
{
    TempDir dir;
    ts::Bytes file = ts::FileBytes({{"ab", "id", "", {0}}, {"\xe9\x80\x81", "", "pw", {30}}});
    // The four bytes go behind "ab" and its terminator, where GetText does not show them. The save
    // must carry them over along with the odd permission byte set next.
    std::memcpy(&file[4 + 3], "junk", 4);
    file[4 + 98 + 67 + 5] = 255;
    ts::WriteBytes(dir / "admindb", file);
    auto table = std::make_unique<AdminTable>();
    ASSERT_EQ(admin::LoadAdminFile(*table, (dir / "admindb").string()).status, LoadStatus::Loaded);
    ASSERT_TRUE(admin::SaveAdminFile(*table, (dir / "admindb").string()));
    EXPECT_EQ(ts::ReadBytes(dir / "admindb"), file);
}

TEST(Save, SaveFileBytesWritesExactlyTheBytesGiven)
{
    TempDir dir;
    // The values include 0, which would end a C string, and LF, CR and Ctrl-Z, which a text-mode
    // stream may alter. They are no valid "admindb" either: SaveFileBytes takes the bytes as they
    // come.
    const unsigned char bytes[] = {1, 2, 0, 255, 10, 13, 26};
    ASSERT_TRUE(admin::SaveFileBytes((dir / "f").string(), bytes, sizeof bytes));
    EXPECT_EQ(ts::ReadBytes(dir / "f"), ts::Bytes(std::begin(bytes), std::end(bytes)));
    // A length of 0 is accepted and leaves an existing but empty file in place of the seven bytes.
    ASSERT_TRUE(admin::SaveFileBytes((dir / "f").string(), bytes, 0));
    EXPECT_EQ(fs::file_size(dir / "f"), 0u);
}

// Writing the bytes the file already holds keeps no version, whether the file is renamed over or
// rewritten in place; bytes that differ by one keep one. admindb and the editor both save this way.
TEST(Save, TheSameBytesKeepNoVersion)
{
    for (const bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "in place" : "renamed over");
        TempDir dir;
        const fs::path path = dir / "admindb";
        const ts::Bytes bytes = ts::NumberedFileBytes(3);
        ts::WriteBytes(path, bytes);
        // With a second name on the same file, renaming a new file over one name would leave the
        // other with the old content. That is the case in which the file is rewritten in place.
        if (secondLink)
            fs::create_hard_link(path, dir / "server-copy");
        admin::HistorySetting history;
        // The same setting serves both saves. The second one does keep a version, so its absence
        // after the first comes from the equal bytes and not from history being off.
        history.keep = 50;
        const admin::SaveResult same =
            admin::SaveFileBytes(path.string(), bytes.data(), bytes.size(), {}, history);
        ASSERT_TRUE(same) << admin::DescribeSaveFailure(same);
        EXPECT_TRUE(same.version.empty()) << same.version;
        EXPECT_FALSE(fs::exists(dir / test_os::HistoryFolderName));

        ts::Bytes other = bytes;
        // Flips one bit in the last byte. The size stays the same, so the difference can be found
        // only by comparing the contents to their end.
        other.back() ^= 1;
        const admin::SaveResult changed =
            admin::SaveFileBytes(path.string(), other.data(), other.size(), {}, history);
        ASSERT_TRUE(changed) << admin::DescribeSaveFailure(changed);
        ASSERT_FALSE(changed.version.empty());
        // The version holds the bytes that were replaced, not the new ones. Its path is read as
        // UTF-8.
        EXPECT_EQ(ts::ReadBytes(fs::u8path(changed.version)), bytes);
        EXPECT_EQ(ts::ReadBytes(path), other);
    }
}

// ---- Bytes that a text-mode stream would change ----

// A count or a field holding CR, LF or Ctrl-Z (0x1A, end of file to a text-mode reader): each must
// load as it is and be written back unchanged.
struct RawBytesCase {
    const char* name;
    // Counts of 26, 10 and 13 put Ctrl-Z, LF and CR into the first byte of the file. The count
    // must be at least 1, because the test replaces the first record.
    int count;
    ts::RecordFields special; // the first record; the others are numbered
};

class RawBytesTest : public ::testing::TestWithParam<RawBytesCase> {};

TEST_P(RawBytesTest, SurviveLoadAndSave)
{
    const RawBytesCase c = GetParam();
    std::vector<ts::RecordFields> records = ts::NumberedRecords(c.count);
    records.front() = c.special;
    // The file's very last byte is a Ctrl-Z too.
    ts::Bytes file = ts::FileBytes(records);
    // The last byte of the file is permission 30 of the last record. Being nonzero it counts as
    // granted, and it must keep its value instead of becoming 1.
    file.back() = 0x1A;
    TempDir dir;
    ts::WriteBytes(dir / "admindb", file);

    auto table = std::make_unique<AdminTable>();
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "admindb").string());
    ASSERT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_FALSE(report.Damaged());
    // A reader that stopped at a Ctrl-Z or merged CR and LF would come out with a smaller size
    // than the file has.
    EXPECT_EQ(report.fileSize, file.size());
    ASSERT_EQ(table->adminCount, c.count);
    EXPECT_EQ(table->GetText(0, TextField::Name), c.special.name);
    EXPECT_EQ(table->GetText(0, TextField::Id), c.special.id);
    EXPECT_EQ(table->GetText(0, TextField::Password), c.special.password);
    EXPECT_EQ(table->admins[c.count - 1].permissions[admin::PermissionCount - 1], 0x1A);

    for (const char* name : {"admindb", "copy"}) { // in place of the file, and as a new one
        SCOPED_TRACE(name);
        const admin::SaveResult result = admin::SaveAdminFile(*table, (dir / name).string());
        ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);
        EXPECT_EQ(ts::ReadBytes(dir / name), file);
    }
}

// In "count_1" the special record is also the last one, so it carries the closing Ctrl-Z as well.
INSTANTIATE_TEST_SUITE_P(
    TextModeBytes, RawBytesTest,
    ::testing::Values(RawBytesCase{"count_26", 26, {"cr\r\nlf", "\x1a", "\r\n\x1a\n\r", {0, 13}}},
                      RawBytesCase{"count_10", 10, {"\n", "\r", "\x1a\x1a\x1a", {}}},
                      RawBytesCase{"count_13", 13, {"\r", "\n\n", "end\x1a", {26}}},
                      RawBytesCase{"count_1", 1, {"\x1a\r\n", "id\r", "\n", {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Saving: failures leave the old file as it was ----

TEST_F(FailedSaveTest, TargetIsADirectory)
{
    const fs::path asDir = dir_ / "sub";
    fs::create_directories(asDir / "admindb");
    // The file inside keeps the folder from being empty, so it could not be removed or replaced
    // without losing something this test looks at afterwards.
    ts::WriteBytes(asDir / "admindb" / "inside", {1, 2, 3});
    const admin::SaveResult result = admin::SaveAdminFile(*table_, (asDir / "admindb").string());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failure, admin::SaveFailure::NotRegular) << admin::DescribeSaveFailure(result);
    EXPECT_TRUE(fs::is_directory(asDir / "admindb"));
    EXPECT_EQ(ts::ReadBytes(asDir / "admindb" / "inside"), (ts::Bytes{1, 2, 3}));
    EXPECT_EQ(TempDir::EntriesOf(asDir), std::set<std::string>{"admindb"}) << "no temporary file is left";
    // The file from SetUp is compared directly. ExpectOldFileIntact would fail here, because "sub"
    // is a second entry in the folder.
    EXPECT_EQ(ts::ReadBytes(path_), old_);
}

TEST_F(FailedSaveTest, DirectoryThatDoesNotExist)
{
    // The folder "missing" is never made, and the save is not expected to make it.
    const admin::SaveResult result = admin::SaveAdminFile(*table_, (dir_ / "missing" / "admindb").string());
    EXPECT_FALSE(result);
    // The message must carry the system's own text for ENOENT, so that the user learns why the
    // save failed.
    EXPECT_NE(admin::DescribeSaveFailure(result).find(std::strerror(ENOENT)), std::string::npos)
        << admin::DescribeSaveFailure(result);
    // Its listing of the folder also shows that neither "missing" nor a temporary file was created
    // on the way.
    ExpectOldFileIntact();
}

} // namespace
