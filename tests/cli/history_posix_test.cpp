// The kept history where only a POSIX system sets the scene: owners, groups and modes of the kept
// versions, a file size limit standing for a full disk, symbolic links and FIFOs in the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "history_support.h"
#include "sandbox_posix.h"

namespace history_test {
namespace {

using cli_test::FileSizeLimit;
using cli_test::RunningAs;
using cli_test::ShareWithOtherUsers;

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// The versions hold passwords: they keep the file's owner, group and mode, in a folder no more open
// than the file.
TEST(History, VersionsKeepOwnerGroupAndModeAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    const Bytes before = box.Read("admindb");
    ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), 1001, 1001), 0);
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0640), 0);
    Ok(box.Run({"add", "carol"}));
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(versions[0]), before);
    const struct stat v = StatOf(versions[0]), folder = StatOf(box.Work() / kHistory);
    EXPECT_EQ(v.st_uid, 1001u);
    EXPECT_EQ(v.st_gid, 1001u);
    EXPECT_EQ(v.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.st_uid, 1001u);
    EXPECT_EQ(folder.st_gid, 1001u);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);

    // The file made private closes the folder at the next write.
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0600), 0);
    Ok(box.Run({"add", "dave"}));
    EXPECT_EQ(StatOf(box.Work() / kHistory).st_mode & 07777, 0700u);
    EXPECT_EQ(box.Run({"check"}).exitCode, 0);
}

TEST(History, AGroupMemberKeepsTheVersionWithTheSharedGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as an unprivileged group member";
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    const Bytes before = box.Read("admindb");
    ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), 1001, 1001), 0);
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0660), 0);
    RunOptions options;
    options.inChild = RunningAs(test_os::Identity{1002, 1002, {1001}});
    options.program = ShareWithOtherUsers(box, fs::perms::all);
    const RunResult r = box.Run({"add", "carol"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(versions[0]), before);
    const struct stat v = StatOf(versions[0]), folder = StatOf(box.Work() / kHistory);
    EXPECT_EQ(v.st_gid, 1001u) << "the game server's group can still read it";
    EXPECT_EQ(v.st_mode & 0007, 0u) << "never more readable than the file";
    EXPECT_EQ(folder.st_gid, 1001u);
    EXPECT_EQ(folder.st_mode & 0007, 0u);

    // The owner's next write keeps its own version beside the member's.
    Ok(box.Run({"add", "dave"}, [&] {
        RunOptions owner = options;
        owner.inChild = RunningAs(test_os::Identity{1001, 1001, {}});
        return owner;
    }()));
    EXPECT_EQ(Versions(box).size(), 2u);
}

// A version that cannot be kept fails the write with the reason, and the file stays as it was.
TEST(History, AVersionThatCannotBeKeptFailsTheWrite)
{
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(1000));
    const Bytes before = box.Read("admindb");

    // The folder's name taken by a file.
    box.Write(kHistory, std::string("not a folder"));
    RunResult r = box.Run({"remove", "#1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("history"));
    EXPECT_EQ(box.Read("admindb"), before);
    fs::remove(box.Work() / kHistory);

    // No room for the copy (a write in place, for a file with a second link, copies): the file size
    // limit stands for a full disk.
    fs::create_hard_link(box.Work() / "admindb", box.Work() / "server-copy");
    RunOptions limited;
    limited.inChild = FileSizeLimit(50000);
    r = box.Run({"remove", "#1"}, limited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("history"));
    EXPECT_EQ(box.Read("admindb"), before);
    EXPECT_EQ(StatOf(box.Work() / "admindb").st_ino, StatOf(box.Work() / "server-copy").st_ino);
    EXPECT_TRUE(Versions(box).empty());
    EXPECT_EQ(box.Files(), (std::set<std::string>{"admindb", "server-copy"}));

    Ok(box.Run({"remove", "#1"}));
    ASSERT_EQ(Versions(box).size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(Versions(box)[0]), before);
}

// Whatever else is in the folder is ignored or listed as what it is: never followed, never read
// through a link, never printed raw, never pruned.
TEST(History, HostileEntriesInTheFolderAreHandledSafely)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const fs::path folder = box.Work() / kHistory;
    const std::string secret("\x02\0\0\0top secret", 14);
    box.Write("secret", secret);
    fs::create_symlink(box.Work() / "secret", folder / "20991231-235959-90000001");
    ASSERT_EQ(::mkfifo((folder / "20991231-235959-90000002").c_str(), 0600), 0);
    testing_support::WriteBytes(folder / "20991231-235959-90000003", Bytes{'\x1b', '[', '2', 'J'});
    testing_support::WriteBytes(folder / "\x1b]0;evil\x07 20991231-235959-90000004", Bytes{1, 0, 0, 0});
    testing_support::WriteBytes(folder / "..20991231-235959-90000005", Bytes{});

    const RunResult history = box.Run({"history"});
    Ok(history);
    EXPECT_THAT(history.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(history.out, HasSubstr("not a regular file"));
    EXPECT_THAT(history.out, HasSubstr("damaged"));
    EXPECT_THAT(history.out, Not(HasSubstr("evil")));
    EXPECT_THAT(history.out, HasSubstr("@4 "));
    EXPECT_THAT(history.out, Not(HasSubstr("@5 ")));
    EXPECT_THAT(box.Run({"history", "--json"}).out, Not(HasSubstr("\x1b")));

    const RunResult link = box.Run({"list", "--at", "@3"});
    EXPECT_EQ(link.exitCode, 1);
    EXPECT_THAT(link.out + link.err, Not(HasSubstr("top secret")));
    EXPECT_EQ(box.Run({"restore", "@2"}).exitCode, 1) << "a FIFO is never opened for reading";
    EXPECT_EQ(box.Run({"restore", "@3"}).exitCode, 1);

    const RunResult check = box.Run({"check"});
    EXPECT_THAT(check.out, HasSubstr("not a regular file"));
    EXPECT_THAT(check.out, HasSubstr("damaged"));
    EXPECT_THAT(check.out, Not(HasSubstr("\x1b")));

    // Pruning removes only what a writer made.
    Ok(box.Run({"--keep-versions", "1", "add", "carol"}));
    EXPECT_TRUE(fs::is_symlink(folder / "20991231-235959-90000001"));
    EXPECT_TRUE(fs::exists(folder / "20991231-235959-90000002"));
    EXPECT_EQ(box.ReadText("secret"), secret);
}

// A history folder that its reader cannot list may hold any number of versions: it is an error for
// every command that reads it, never an empty history, and nothing is written on the strength of it.
TEST(History, AFolderThatCannotBeListedIsAnErrorNeverAnEmptyHistory)
{
    const struct {
        const char* name;
        mode_t folderMode;
        test_os::Identity reader; // root reads every folder: the commands run as this user
        bool needsRoot;
        bool writer; // may write the file, and so take the writers' turn
    } cases[] = {
        // The owner of the file and its history, with the folder's read bit lost.
        {"owner, folder 0300", 0300, {1001, 1001, {}}, false, true},
        // Someone who may read the file (0644) but was kept out of its history.
        {"reader kept out", 0700, {1002, 1002, {}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        Sandbox box;
        Ok(box.Run({"add", "alice"}));
        Ok(box.Run({"add", "bob"}));
        const fs::path folder = box.Work() / kHistory;
        RunOptions options;
        if (::geteuid() == 0) {
            // The turn file too, as the owner's first write would have made it.
            for (const fs::path& p :
                 {box.Work(), box.Work() / "admindb", folder, box.Work() / test_os::TurnFileName})
                ASSERT_EQ(::chown(p.c_str(), 1001, 1001), 0);
            for (const fs::path& v : Versions(box))
                ASSERT_EQ(::chown(v.c_str(), 1001, 1001), 0);
            options.inChild = RunningAs(c.reader);
            options.program = ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
        }
        ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const Bytes current = box.Read("admindb");

        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"history"}, {"history", "--json"}, {"undo"}, {"restore", "@1"}, {"diff", "@1"}}) {
            const RunResult r = box.Run(args, options);
            EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(args) << r.out << r.err;
            // A write by someone who may not write the file stops at the turn, before the history.
            const bool writes = args.front() == "undo" || args.front() == "restore";
            EXPECT_THAT(r.err,
                        HasSubstr(writes && !c.writer
                                      ? "cannot take the writers' turn for \"admindb\" (\".admindb.turn\": "
                                        "Permission denied)"
                                      : "cannot read the history \".admindb.history\": Permission denied"));
            EXPECT_THAT(r.out, Not(HasSubstr("no versions")));
        }
        const RunResult check = box.Run({"check"}, options);
        EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
        EXPECT_THAT(check.out, HasSubstr("error: cannot read the history"));
        EXPECT_THAT(check.out, HasSubstr("1 error, 0 warnings"));
        EXPECT_EQ(box.Read("admindb"), current);
        ::chmod(folder.c_str(), 0700);
        EXPECT_EQ(Versions(box).size(), 1u);
    }

    // Someone who may not even enter the file's folder cannot tell whether a history is there.
    if (::geteuid() == 0) {
        Sandbox box;
        fs::create_directory(box.Work() / "private");
        Ok(box.Run({"--file", "private/admindb", "add", "alice"}));
        Ok(box.Run({"--file", "private/admindb", "add", "bob"}));
        ASSERT_EQ(::chmod((box.Work() / "private").c_str(), 0700), 0);
        RunOptions stranger;
        stranger.inChild = RunningAs(test_os::Identity{1002, 1002, {}});
        stranger.program =
            ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        for (std::vector<std::string> args :
             std::vector<std::vector<std::string>>{{"history"}, {"diff", "@1"}, {"list", "--at", "@1"}}) {
            args.insert(args.begin(), {"--file", "private/admindb"});
            const RunResult r = box.Run(args, stranger);
            EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(args) << r.out << r.err;
            EXPECT_THAT(r.err, HasSubstr("Permission denied"));
            EXPECT_THAT(r.out, Not(HasSubstr("no versions")));
        }
    }
}

} // namespace
} // namespace history_test
