// Loading and saving "admindb" where Windows differs: devices under reserved names, files that
// other programs hold open, the read-only attribute, both path separators and drive letters, and
// the writers' turn as a named mutex.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "admin_file.h"
#include "admindb_bytes.h"
#include "file_io_fixture.h"
#include "history.h"
#include "os_support.h"

namespace {

using admin::AdminTable;
using admin::LoadStatus;
using admin::SaveFailure;
using file_io::FailedSaveTest;
using file_io::ScopedCwd;
using file_io::TableFrom;
using test_os::TempDir;
namespace fs = std::filesystem;
namespace ts = testing_support;

// Another program's handle on a file, opened with the sharing it allows others.
class HeldFile {
  public:
    // OPEN_EXISTING means the file must already be there. A failed open is kept as
    // INVALID_HANDLE_VALUE, so a test has to check IsOpen() before it relies on the hold. The
    // share value lists what later openers may ask for; 0 refuses every other open that asks to
    // read, write or delete.
    HeldFile(const fs::path& path, DWORD share)
        : handle_(::CreateFileW(path.wstring().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile() { Close(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Resetting the handle makes a second call do nothing, so the destructor is harmless after an
    // explicit Close(). Otherwise it would close a handle value that Windows may have handed out
    // again.
    void Close()
    {
        if (IsOpen())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

// A missing history folder gives an empty set, the same as a folder without versions. The check
// comes first because directory_iterator throws on a folder that does not exist.
std::set<std::string> VersionsIn(const fs::path& dir)
{
    std::set<std::string> names;
    if (fs::exists(dir / test_os::HistoryFolderName))
        for (const auto& e : fs::directory_iterator(dir / test_os::HistoryFolderName))
            names.insert(e.path().filename().string());
    return names;
}

// ---- Devices ----

// Windows makes these names devices in every folder whatever the hardware: refused by name, so that
// neither the result nor this test depends on the machine having a COM9 or an LPT1.
TEST(Devices, ReservedNamesAreNeverReadNorReplaced)
{
    TempDir dir;
    // The names below are relative, so a file created by mistake lands in this folder, where the
    // check after the loop finds it. It is declared after dir and so destroyed before it; Windows
    // does not remove a folder that is some process's current one.
    ScopedCwd cwd(dir.path());
    // The spellings vary case, extension, trailing space, trailing colon, a space before the dot
    // and a leading folder. Each must still be recognised as the bare device name.
    for (const char* name : {"NUL", "nul", "COM1", "com9", "LPT1", "Lpt9.txt", "aux.admindb.tar", "CON ",
                             "PRN:", "COM1 .log", ".\\Con"}) {
        SCOPED_TRACE(name);
        auto table = std::make_unique<AdminTable>();
        // A count other than zero, so that the 0 expected below shows that a refused load empties
        // the table and does not merely leave it alone.
        table->adminCount = 5;
        const admin::LoadReport report = admin::LoadAdminFile(*table, name);
        EXPECT_EQ(report.status, LoadStatus::NotRegular);
        EXPECT_EQ(table->adminCount, 0);
        const admin::SaveResult result = admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(1)), name);
        EXPECT_EQ(result.failure, SaveFailure::NotRegular) << admin::DescribeSaveFailure(result);
    }
    EXPECT_TRUE(dir.Entries().empty());

    // Names that only look like one are files like any other.
    for (const char* name : {"COM10", "console", "nul1.txt", "LPTX", "auxiliary"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(2)), name));
        auto table = std::make_unique<AdminTable>();
        EXPECT_EQ(admin::LoadAdminFile(*table, name).status, LoadStatus::Loaded);
        EXPECT_EQ(table->adminCount, 2);
    }
}

// ---- Other programs holding the file ----

// The same file of five records, which the other program's handle must not make a save lose.
class OtherProgramTest : public FailedSaveTest {};

TEST_F(OtherProgramTest, HeldWithoutShareDeleteFailsAsInUseAfterAWait)
{
    // Leaving out FILE_SHARE_DELETE is what blocks the save: others may still read and write the
    // file, but nobody can rename over it or delete it. The failure is therefore expected at the
    // Replace step and not when the file is opened.
    HeldFile other(path_, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(other.IsOpen());
    const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
    EXPECT_EQ(result.failure, SaveFailure::Replace);
    EXPECT_EQ(result.reason, "it is in use by another program");
    other.Close();
    ExpectOldFileIntact();
    EXPECT_TRUE(VersionsIn(dir_.path()).empty()) << "a failed save keeps no version";
}

TEST_F(OtherProgramTest, HeldBrieflyTheSaveWaitsForIt)
{
    auto other = std::make_unique<HeldFile>(path_, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(other->IsOpen());
    // The handle goes away about 200 ms into the save, so the save succeeds only if it keeps
    // trying for at least that long. Should the save start late, the file is already free and the
    // test still passes.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other->Close();
    });
    const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
    // Joined before the ASSERT, which returns from the test on failure; destroying a thread that
    // is still joinable ends the whole process.
    closer.join();
    ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);
    EXPECT_EQ(ts::ReadBytes(path_), ts::NumberedFileBytes(1000));
}

// A program that holds the file without sharing it even for reading: the load says why, reads
// nothing, and knows the file is there.
TEST_F(OtherProgramTest, HeldExclusivelyItIsUnreadableInUse)
{
    // With nothing shared, even an open for reading fails with a sharing violation. The load must
    // tell that apart from a missing file.
    HeldFile other(path_, 0);
    ASSERT_TRUE(other.IsOpen());
    auto table = std::make_unique<AdminTable>();
    table->adminCount = 3;
    const admin::LoadReport report = admin::LoadAdminFile(*table, path_.string());
    EXPECT_EQ(report.status, LoadStatus::Unreadable);
    EXPECT_EQ(report.error, "it is in use by another program");
    EXPECT_EQ(table->adminCount, 0);
    EXPECT_TRUE(report.seen.existed) << "a held file is there, not missing";
}

// The game server may be reading the file while it is saved: the save waits for a brief read (on
// Windows 10's NTFS it need not, and the reader keeps the old file), and the reader sees the old
// content whole either way.
TEST_F(OtherProgramTest, AReaderIsNotCutShort)
{
    admin::fs::FileInfo info;
    admin::fs::Failure failure;
    // Opened through the program's own reading function, so the test covers the sharing that it
    // really grants to a concurrent save.
    std::optional<admin::fs::File> reader = admin::fs::OpenForReading(path_.string(), info, failure);
    ASSERT_TRUE(reader) << failure.reason;
    // One byte more than the old file holds, so a reader that met longer content would return a
    // larger count and fail the comparison at the end.
    ts::Bytes seen(old_.size() + 1);
    std::optional<std::size_t> n;
    // The read starts only after 200 ms, with the save already under way, and reset() then closes
    // the file so that a waiting save can go on. The thread writes n and failure, and the test
    // looks at them only after join(), so they need no lock.
    std::thread reading([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        n = reader->ReadUpTo(seen.data(), seen.size(), failure);
        reader.reset();
    });
    const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
    reading.join();
    ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);
    EXPECT_EQ(ts::ReadBytes(path_), ts::NumberedFileBytes(1000));
    ASSERT_TRUE(n) << failure.reason;
    seen.resize(*n);
    EXPECT_EQ(seen, old_);
}

// A file marked read-only is one its owner asked programs not to change.
TEST_F(OtherProgramTest, ReadOnlyAttributeRefusesTheSave)
{
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(old_), path_.string())); // so a version is due
    ASSERT_TRUE(::SetFileAttributesW(path_.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
    // Read before the attribute is cleared on the next line, since the check is about what the
    // save left behind. Clearing it comes before the expectations because Windows refuses to
    // delete a read-only file, which would hinder removal of the temporary folder.
    const DWORD attributes = ::GetFileAttributesW(path_.wstring().c_str());
    ::SetFileAttributesW(path_.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(result.failure, SaveFailure::Replace);
    EXPECT_EQ(result.reason, "it is marked read-only");
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the file stays read-only";
    ExpectOldFileIntact();
    EXPECT_TRUE(VersionsIn(dir_.path()).empty()) << "the version linked to the file is removed";
}

// ---- Path forms ----

struct PathCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores; the path itself could not serve.
    const char* name;
    const char* path;
    const char* folder;
    const char* base;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase. Without it a failure would show the struct's raw bytes, here just pointer values.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class PathFormTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathFormTest, FolderAndBaseName)
{
    const PathCase c = GetParam();
    EXPECT_EQ(admin::fs::FolderOf(c.path), c.folder);
    EXPECT_EQ(admin::fs::BaseNameOf(c.path), c.base);
}

// A root keeps its separator, because "C:\" is the root of the drive while "C:" is the current
// folder on it. A bare name yields ".", and separators come back as they were written, not
// converted.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathFormTest,
    ::testing::Values(PathCase{"bare", "admindb", ".", "admindb"},
                      PathCase{"relative_backslash", "data\\admindb", "data", "admindb"},
                      PathCase{"relative_slash", "data/admindb", "data", "admindb"},
                      PathCase{"drive_backslash", "C:\\data\\admindb", "C:\\data", "admindb"},
                      PathCase{"drive_slash", "C:/data/admindb", "C:/data", "admindb"},
                      PathCase{"drive_root", "C:\\admindb", "C:\\", "admindb"},
                      PathCase{"drive_current_folder", "C:admindb", "C:", "admindb"},
                      PathCase{"root_of_current_drive", "\\admindb", "\\", "admindb"},
                      PathCase{"unc", "\\\\server\\share\\admindb", "\\\\server\\share", "admindb"}),
    [](const auto& info) { return std::string(info.param.name); });

// Joining "C:" adds no separator, as that would turn the drive's current folder into its root. A
// folder containing a backslash gets a backslash, one without gets a slash, and a separator
// already at the end is not doubled. Splitting "data\admindb" and joining it again thus gives
// "data/admindb", another spelling of the same file.
TEST(PathForm, JoinUsesTheFoldersSeparator)
{
    EXPECT_EQ(admin::fs::Join(".", "admindb"), "admindb");
    EXPECT_EQ(admin::fs::Join("C:", "admindb"), "C:admindb");
    EXPECT_EQ(admin::fs::Join("C:\\", "admindb"), "C:\\admindb");
    EXPECT_EQ(admin::fs::Join("C:\\data", "admindb"), "C:\\data\\admindb");
    EXPECT_EQ(admin::fs::Join("data", "admindb"), "data/admindb");
    EXPECT_EQ(admin::fs::Join("data/", "admindb"), "data/admindb");
}

TEST(PathForm, SavesThroughEitherSeparatorKeepTheirHistoryBesideTheFile)
{
    TempDir dir;
    std::string forward = dir.path().string() + "/admindb";
    // On Windows string() returns backslashes, so all of them are turned to leave a path with
    // forward slashes only.
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::string backward = (dir / "admindb").string();
    // Three saves of the same two records leave no version, whichever spelling is used. The fourth
    // save, with three records, is the first to change the content, so exactly one version with
    // the two old records is expected.
    for (const std::string& path : {backward, forward, backward}) {
        SCOPED_TRACE(path);
        const admin::SaveResult result = admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(2)), path);
        ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);
    }
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(3)), forward));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"admindb"});
    // Read through the backslash spelling although the last save used the other one, so both must
    // lead to the same history.
    const admin::History history = admin::ReadHistory(backward);
    ASSERT_EQ(history.versions.size(), 1u);
    EXPECT_EQ(ts::ReadBytes(history.versions.front().path), ts::NumberedFileBytes(2));
    const DWORD attributes = ::GetFileAttributesW((dir / test_os::HistoryFolderName).wstring().c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so testing the hidden bit alone would also succeed
    // for a folder that is missing.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        << "a dot folder is hidden as on other systems";
}

TEST(PathForm, NamesAreUtf8)
{
    TempDir dir;
    // Written as escapes so that the bytes are UTF-8 whatever character set the compiler assumes
    // for the source.
    const std::string name = "\xc3\xa9t\xc3\xa9-\xe6\x97\xa5"; // "été-日"
    const std::string path = dir.path().string() + "\\" + name;
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(2)), path));
    // u8path decodes the name as UTF-8, so this looks for the real Unicode name. A save that took
    // the bytes for the system's code page would have created a different one.
    EXPECT_TRUE(fs::exists(dir.path() / fs::u8path(name)));
    auto table = std::make_unique<AdminTable>();
    EXPECT_EQ(admin::LoadAdminFile(*table, path).status, LoadStatus::Loaded);
    EXPECT_EQ(table->adminCount, 2);
    admin::fs::Failure failure;
    // The prefix is the two bytes of the first letter, and the name must come back as the same
    // UTF-8 bytes that went in.
    EXPECT_EQ(admin::fs::NamesStartingWith(dir.path().string(), "\xc3\xa9", failure),
              std::optional<admin::fs::Names>({name}));
}

// ---- The writers' turn ----

TEST(WritersTurn, OneHolderPerFolderEvenWithinOneThread)
{
    TempDir dir;
    const std::string path = (dir / "admindb").string();
    {
        admin::WriterTurn first = admin::TakeWriterTurn(path, std::chrono::milliseconds(0));
        ASSERT_TRUE(first.Held()) << first.reason;
        // The same folder under another spelling is the same folder.
        std::string other = dir.path().string() + "/./ADMINDB";
        // A Windows mutex lets the thread that owns it take it again, so the mutex alone would
        // grant this second request. Busy within one thread needs a check of its own.
        for (const std::string& p : {path, other}) {
            const admin::WriterTurn second = admin::TakeWriterTurn(p, std::chrono::milliseconds(20));
            EXPECT_EQ(second.outcome, admin::fs::TurnLock::Outcome::Busy) << p;
        }
        // The short wait keeps the refusal quick. The save asks for the same turn that first still
        // holds, so it must give up with Busy and not write.
        const admin::SaveResult save = [&] {
            admin::SaveOptions options;
            options.wait = std::chrono::milliseconds(20);
            return admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(1)), path, options);
        }();
        EXPECT_EQ(save.failure, SaveFailure::Busy);
        // The turn belongs to a folder: a file of the same name elsewhere is free while first is
        // held.
        TempDir elsewhere;
        EXPECT_TRUE(
            admin::TakeWriterTurn((elsewhere / "admindb").string(), std::chrono::milliseconds(0)).Held());
    }
    EXPECT_TRUE(admin::TakeWriterTurn(path, std::chrono::milliseconds(0)).Held())
        << "released with its holder";
}

TEST(WritersTurn, AnotherThreadWaitsForTheHolder)
{
    TempDir dir;
    const std::string path = (dir / "admindb").string();
    // Held by pointer so that the test can let go at a chosen moment, on the thread that took it;
    // Windows lets only the owning thread release a mutex.
    auto first =
        std::make_unique<admin::WriterTurn>(admin::TakeWriterTurn(path, std::chrono::milliseconds(0)));
    ASSERT_TRUE(first->Held());
    admin::fs::TurnLock::Outcome busy{}, waited{};
    std::thread([&] { busy = admin::TakeWriterTurn(path, std::chrono::milliseconds(0)).outcome; }).join();
    EXPECT_EQ(busy, admin::fs::TurnLock::Outcome::Busy);
    // The 30 seconds are only an upper bound, since the wait ends when the turn is released.
    std::thread other([&] { waited = admin::TakeWriterTurn(path, std::chrono::seconds(30)).outcome; });
    // Gives the other thread time to start waiting. If it starts later it finds the turn free, and
    // the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must come before the join: otherwise this thread would wait for one that is waiting for it,
    // until the 30 seconds run out.
    first.reset();
    other.join();
    EXPECT_EQ(waited, admin::fs::TurnLock::Outcome::Held);
}

// A holder that ends without letting go (a crash) leaves nothing that blocks the next writer.
TEST(WritersTurn, AHolderThatEndsLeavesItFree)
{
    TempDir dir;
    const std::string path = (dir / "admindb").string();
    std::thread([&] {
        // Never deleted, so its destructor does not run and the thread ends while it still owns
        // the mutex. Windows then marks the mutex abandoned and gives it to the next waiter with
        // WAIT_ABANDONED, which has to count as holding the turn.
        admin::WriterTurn* leaked =
            new admin::WriterTurn(admin::TakeWriterTurn(path, std::chrono::milliseconds(0)));
        // A failed ASSERT here returns from the lambda only; the test function carries on after
        // the join.
        ASSERT_TRUE(leaked->Held());
    }).join();
    EXPECT_TRUE(admin::TakeWriterTurn(path, std::chrono::milliseconds(1000)).Held());
}

} // namespace
