// Loading and saving "admindb" where the system has FIFOs, permission bits, other users, symbolic
// links and file size limits.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "admin_file.h"
#include "admindb_bytes.h"
#include "file_io_fixture.h"
#include "os_support_posix.h"

namespace {

using admin::AdminTable;
using admin::LoadStatus;
using file_io::FailedSaveTest;
using file_io::ScopedCwd;
using file_io::TableFrom;
using test_os::TempDir;
namespace fs = std::filesystem;
namespace ts = testing_support;

// Sets the process umask for one scope.
class ScopedUmask {
  public:
    // umask() sets the new mask and returns the old one in a single call, which is what the
    // destructor puts back. The mask belongs to the whole process, so every file created while the
    // object lives is affected, the test's own helper files included.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

// ---- Loading ----

TEST(Load, AFifoIsNeverReadAndEmpty)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "a_fifo").c_str(), 0600), 0); // must not block waiting for a writer
    auto table = std::make_unique<AdminTable>();
    // A count that is not zero beforehand gives the last check its meaning: it can be 0 afterwards
    // only if the failed load emptied the table.
    table->adminCount = 5;
    const admin::LoadReport report = admin::LoadAdminFile(*table, (dir / "a_fifo").string());
    EXPECT_EQ(report.status, LoadStatus::NotRegular);
    EXPECT_EQ(report.error, "not a regular file");
    EXPECT_EQ(table->adminCount, 0);
}

TEST(Load, FileWithoutReadPermissionIsUnreadable)
{
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all); // let the unprivileged child reach the file
    const fs::path path = dir / "admindb";
    ts::WriteBytes(path, ts::NumberedFileBytes(2));
    // With 0200 even the owner may not read the file, yet stat() still works on it, since that
    // needs search permission on the directories and nothing on the file.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);

    // Root is not held back by permission bits, so the load has to run as another user, and in a
    // child, so that the test process keeps its own rights. The lambda's return value comes back
    // as child.code and its text as child.text.
    const test_os::ChildOutcome child = test_os::RunInChild([&](std::string& text) {
        if (!test_os::DropPrivileges())
            return test_os::kChildSetupFailed;
        struct stat st;
        // A failure here says that some parent directory is closed to this user, not that the load
        // is wrong, so it gets its own code and ends in a skip.
        if (::stat(path.c_str(), &st) != 0)
            return test_os::kChildCannotReach;
        auto table = std::make_unique<AdminTable>();
        table->adminCount = 3;
        const admin::LoadReport report = admin::LoadAdminFile(*table, path.string());
        text = report.error;
        return report.status == LoadStatus::Unreadable && table->adminCount == 0 ? 0 : 1;
    });
    if (child.code == test_os::kChildCannotReach)
        GTEST_SKIP() << "the unprivileged user cannot reach " << dir.path();
    ASSERT_NE(child.code, test_os::kChildSetupFailed);
    EXPECT_EQ(child.code, 0) << child.text;
    EXPECT_NE(child.text.find(std::strerror(EACCES)), std::string::npos) << child.text;
}

// ---- Saving: modes ----

class SaveKeepsModeTest : public ::testing::TestWithParam<mode_t> {};

// The old file's mode has to be carried over to the new content. With 0640 under umask 077, a file
// merely created with 0666 would end up as 0600 and fail the comparison.
TEST_P(SaveKeepsModeTest, OldFilesPermissionBitsSurvive)
{
    TempDir dir;
    ScopedUmask mask(077); // the old mode wins over the umask
    ts::WriteBytes(dir / "admindb", ts::NumberedFileBytes(1));
    // chmod() ignores the umask, so the file starts with exactly the parameter's bits. The 0400
    // case has no write bit at all, and the save is still expected to succeed.
    ASSERT_EQ(::chmod((dir / "admindb").c_str(), GetParam()), 0);
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(2)), (dir / "admindb").string()));
    EXPECT_EQ(test_os::ModeOf(dir / "admindb"), GetParam());
    // Two records after the 4 bytes at the start: 4 + 2 * 98 = 200. The one-record file would have
    // 102, so the size shows that the new content arrived.
    EXPECT_EQ(fs::file_size(dir / "admindb"), 200u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveKeepsModeTest,
                         ::testing::Values(0600, 0640, 0644, 0666, 0604, 0400, 0755), [](const auto& info) {
                             // Four octal digits and the terminator fit in the 8 bytes. 0640 gives
                             // "mode_0640", which keeps to the letters, digits and underscores
                             // that GoogleTest allows in a test name.
                             char buf[8];
                             std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(info.param));
                             return std::string("mode_") + buf;
                         });

class NewFileModeTest : public ::testing::TestWithParam<mode_t> {};

// No old file exists here, so the umask alone decides: 0666 & ~027 is 0640, and 0666 & ~077 is
// 0600.
TEST_P(NewFileModeTest, NewFileGets0666LessTheUmask)
{
    TempDir dir;
    ScopedUmask mask(GetParam());
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(1)), (dir / "admindb").string()));
    EXPECT_EQ(test_os::ModeOf(dir / "admindb"), 0666 & ~GetParam());
    // The mask can be read only by setting it, so the expected value is set again and the returned
    // one compared. A save that changed the mask for a moment and did not restore it would show
    // here.
    EXPECT_EQ(::umask(GetParam()), GetParam()) << "the save leaves the umask as it was";
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFileModeTest, ::testing::Values(000, 022, 027, 077, 002),
                         [](const auto& info) {
                             char buf[8];
                             std::snprintf(buf, sizeof buf, "%03o", static_cast<unsigned>(info.param));
                             return std::string("umask_") + buf;
                         });

// ---- Saving: symbolic links ----

struct LinkCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    bool absolute;     // the link's text is an absolute path
    bool targetExists; // or the link dangles and the save creates its target
    bool chained;      // a link to a link to the file
};

class SaveThroughLinkTest : public ::testing::TestWithParam<LinkCase> {};

// A rename onto the link's own path would replace the link and leave its target stale, so the save
// has to find the final file first and do its work in that file's directory. The checks look at
// the links, then the target, then what lies in both directories.
TEST_P(SaveThroughLinkTest, LinkStaysAndItsTargetIsReplaced)
{
    const LinkCase c = GetParam();
    TempDir dir;
    // Link and target live in different directories, so that a file put beside the wrong one of
    // them shows up in the listings at the end.
    fs::create_directory(dir / "store");
    fs::create_directory(dir / "links");
    const fs::path target = dir / "store" / "real.db";
    if (c.targetExists) {
        ts::WriteBytes(target, ts::NumberedFileBytes(5));
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    // Relative link text is relative to the link's directory, not to the working directory.
    const fs::path linkText = c.absolute ? target : fs::path("../store/real.db");
    const fs::path link = dir / "links" / "admindb";
    if (c.chained) {
        fs::create_symlink(linkText, dir / "links" / "middle");
        // This text has no directory part and is resolved in "links" too. The chain runs
        // links/admindb, links/middle, ../store/real.db, and ends at store/real.db.
        fs::create_symlink("middle", link);
    } else {
        fs::create_symlink(linkText, link);
    }

    const ts::Bytes three = ts::NumberedFileBytes(3);
    const admin::SaveResult result = admin::SaveAdminFile(*TableFrom(three), link.string());
    ASSERT_TRUE(result) << admin::DescribeSaveFailure(result);

    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.chained ? fs::path("middle") : linkText);
    if (c.chained) {
        ASSERT_TRUE(fs::is_symlink(dir / "links" / "middle"));
        EXPECT_EQ(fs::read_symlink(dir / "links" / "middle"), linkText);
    }
    // symlink_status() does not follow links, so this also fails if the target itself had been
    // turned into a link.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(ts::ReadBytes(target), three);
    // Only an existing target has a mode to keep. One that the save creates gets its mode from the
    // umask of whoever runs the tests, so nothing is asserted about it.
    if (c.targetExists) {
        EXPECT_EQ(test_os::ModeOf(target), 0640u);
    }
    const std::set<std::string> links =
        c.chained ? std::set<std::string>{"admindb", "middle"} : std::set<std::string>{"admindb"};
    // The history is kept beside the file itself, not beside a link to it; so is the writers' turn,
    // which the write that creates the file makes too.
    const std::set<std::string> store =
        c.targetExists ? std::set<std::string>{"real.db", ".real.db.history", ".real.db.turn"}
                       : std::set<std::string>{"real.db", ".real.db.turn"};
    // Whole listings are compared, so a leftover temporary file in either directory fails the test
    // as well.
    EXPECT_EQ(TempDir::EntriesOf(dir / "store"), store);
    EXPECT_EQ(TempDir::EntriesOf(dir / "links"), links);
}

INSTANTIATE_TEST_SUITE_P(Links, SaveThroughLinkTest,
                         ::testing::Values(LinkCase{"relative", false, true, false},
                                           LinkCase{"absolute", true, true, false},
                                           LinkCase{"relative_dangling", false, false, false},
                                           LinkCase{"absolute_dangling", true, false, false},
                                           LinkCase{"relative_chain", false, true, true},
                                           LinkCase{"absolute_chain", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Saving with no path uses the default bare name, which has no directory part. The link's text
// "data/admindb" must then be resolved from the working directory.
TEST(SaveThroughLink, BareNameLinkInTheWorkingDirectory)
{
    TempDir dir;
    fs::create_directory(dir / "data");
    ts::WriteBytes(dir / "data" / "admindb", ts::NumberedFileBytes(1));
    fs::create_symlink("data/admindb", dir / "admindb");
    // Declared after dir and so destroyed before it: the process has left the directory by the
    // time the TempDir goes away.
    ScopedCwd cwd(dir.path());
    ASSERT_TRUE(admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(2))));
    EXPECT_TRUE(fs::is_symlink(dir / "admindb"));
    EXPECT_EQ(ts::ReadBytes(dir / "data" / "admindb"), ts::NumberedFileBytes(2));
    // The files kept beside the target belong in "data", so the top directory still holds just the
    // link and that folder.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"admindb", "data"}));
}

// a points to b and b back to a, so following them never reaches a file. The save has to give up
// with its own failure kind instead of going round, and must not replace either link with a
// regular file.
TEST(SaveThroughLink, LinkLoopFailsAndLeavesTheLinks)
{
    TempDir dir;
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    const admin::SaveResult result =
        admin::SaveAdminFile(*TableFrom(ts::NumberedFileBytes(1)), (dir / "a").string());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failure, admin::SaveFailure::Links);
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "b"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a", "b"}));
}

// ---- Saving: failures leave the old file as it was ----

TEST_F(FailedSaveTest, ReadOnlyDirectory)
{
    // Without write permission on the directory no name in it can be created or renamed. Saving
    // must fail then, even though the file could be opened and overwritten in place.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0); // the file itself is writable: only the directory is not
    const test_os::ChildOutcome child = test_os::RunInChild([&](std::string& text) {
        if (!test_os::DropPrivileges())
            return test_os::kChildSetupFailed;
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0)
            return test_os::kChildCannotReach;
        const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
        // Who may write the folder, for the program to tell.
        text = admin::DescribeSaveFailure(result) + "\nfolder: " + result.folderAccess;
        // The sense is turned round: the child exits with 0 when the save failed, which is what
        // the test wants.
        return result ? 1 : 0;
    });
    // Both modes are restored before the first check that can leave the test. The file has to be
    // back at 0640, the mode SetUp recorded, or ExpectOldFileIntact would report a change that the
    // test made itself.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    if (child.code == test_os::kChildCannotReach)
        GTEST_SKIP() << "the unprivileged user cannot reach " << dir_.path();
    ASSERT_NE(child.code, test_os::kChildSetupFailed);
    EXPECT_EQ(child.code, 0) << "the save should have failed";
    EXPECT_NE(child.text.find(std::strerror(EACCES)), std::string::npos) << child.text;
    // The directory was created by this process, so its owner is this process's effective user,
    // not the child's. The child captured the text while the mode was still 0555, so the chmod
    // above does not alter it.
    EXPECT_NE(child.text.find("\nfolder: owner " + admin::fs::UserName(::geteuid()) + ", mode 0555"),
              std::string::npos)
        << child.text;
    ExpectOldFileIntact();
}

// A FIFO put in the file's place after it was read (a second hard link would have had the save
// write in place) is neither written into, which would hand the admins to whoever reads it, nor
// replaced: it is not the file that was read.
TEST(Save, AFifoPutInPlaceAfterTheReadIsNeitherWrittenNorReplaced)
{
    // The link count is varied because, as said above, a file with a second hard link is saved by
    // writing in place, while one with a single link is replaced. Both ways must notice the FIFO.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the file had a second link" : "the file had one link");
        TempDir dir;
        const fs::path path = dir / "admindb";
        ts::WriteBytes(path, ts::NumberedFileBytes(2));
        if (linked)
            fs::create_hard_link(path, dir / "server-copy");
        // The table is loaded from the path, not built with TableFrom, because the case depends on
        // the save being able to tell the file it read from what is there now.
        auto table = std::make_unique<AdminTable>();
        ASSERT_EQ(admin::LoadAdminFile(*table, path.string()).status, LoadStatus::Loaded);
        table->SetText(0, admin::TextField::Name, "changed");

        // mkfifo() fails on a name that exists, so the FIFO is made beside the file and renamed
        // over it. The rename takes away only this one name: with a second link, the old file
        // lives on as "server-copy".
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        fs::rename(dir / "fifo", path);
        // A reader at the other end, so that opening it for writing would not fail.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // O_NONBLOCK lets this open return at once. A blocking open for reading would wait for a
        // writer that never comes.
        ASSERT_GE(reader, 0);
        const admin::SaveResult result = admin::SaveAdminFile(*table, path.string());
        EXPECT_EQ(result.failure, admin::SaveFailure::NotRegular) << admin::DescribeSaveFailure(result);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path))) << "never replaced";
        char byte;
        // An empty FIFO gives 0 when no writer has it open and -1 when one still does. Only a byte
        // that was really written gives 1.
        EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into it";
        ::close(reader);
        if (linked) {
            // The table was edited after the load, so a write that reached the old file through
            // its other link would change these bytes.
            EXPECT_EQ(ts::ReadBytes(dir / "server-copy"), ts::NumberedFileBytes(2));
        }
    }
}

// FailedSaveTest already derives from testing::Test. TestWithParam would bring in a second copy of
// that base, so only the parameter interface is added.
class WriteCutShortTest : public FailedSaveTest, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(WriteCutShortTest, FileSizeLimitStopsTheWrite)
{
    const rlim_t limit = GetParam();
    // Lowering the hard limit cannot be undone without privileges, and the ignored signal would
    // stay ignored, so both are confined to a child process.
    const test_os::ChildOutcome child = test_os::RunInChild([&](std::string& text) {
        std::signal(SIGXFSZ, SIG_IGN); // so the write fails with EFBIG instead of killing the child
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return test_os::kChildSetupFailed;
        // A write that crosses the limit may first store what fits and return a short count, with
        // EFBIG only from the next attempt. A short count must therefore not pass for success.
        const admin::SaveResult result = admin::SaveAdminFile(*table_, path_.string());
        text = admin::DescribeSaveFailure(result);
        return result ? 1 : 0;
    });
    ASSERT_NE(child.code, test_os::kChildSetupFailed);
    EXPECT_EQ(child.code, 0) << "the save should have failed";
    EXPECT_NE(child.text.find(std::strerror(EFBIG)), std::string::npos) << child.text;
    ExpectOldFileIntact();
}

// The table's 1000 records make 4 + 1000 * 98 = 98004 bytes. The limits stop the write before the
// first byte, after the first 4, inside the eleventh record (4 + 10 * 98 = 984), and one byte
// before the end.
INSTANTIATE_TEST_SUITE_P(Limits, WriteCutShortTest, ::testing::Values(0, 4, 1000, 98003),
                         [](const auto& info) { return "limit_" + std::to_string(info.param); });

} // namespace
