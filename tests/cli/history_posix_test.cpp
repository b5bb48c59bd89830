// The kept history where only a POSIX system sets the scene: owners, groups and modes of the kept
// versions, a file size limit and a small file system standing for a full disk, hard links to the
// file, a history folder that another process makes first, symbolic links and FIFOs in the folder.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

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

// Ids no account on the machine has.
const uid_t kOwner = test_os::SpareId(0), kOperator = test_os::SpareId(1);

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
    ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0640), 0);
    Ok(box.Run({"add", "carol"}));
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(versions[0]), before);
    const struct stat v = StatOf(versions[0]), folder = StatOf(box.Work() / kHistory);
    EXPECT_EQ(v.st_uid, kOwner);
    EXPECT_EQ(v.st_gid, kOwner);
    EXPECT_EQ(v.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.st_uid, kOwner);
    EXPECT_EQ(folder.st_gid, kOwner);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);

    // The file made private closes the folder at the next write.
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0600), 0);
    Ok(box.Run({"add", "dave"}));
    EXPECT_EQ(StatOf(box.Work() / kHistory).st_mode & 07777, 0700u);
    EXPECT_EQ(box.Run({"check"}).exitCode, 0);
}

// A member of the file's group writes in place (he cannot give a new file its owner), so his
// version is a copy: it keeps the file's group and exactly its group's bits, never more for the
// others, in the folder the owner made, which lets in each class that may write the file.
TEST(History, AGroupMemberKeepsTheVersionWithTheSharedGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as an unprivileged group member";
    const struct {
        mode_t mode;
        mode_t folderMode;
        bool ownerMadeTheFolder;
    } cases[] = {
        {0660, 0770, false}, // the member makes the folder himself
        {0660, 0770, true},
        {0664, 0775, true},
        {0670, 0770, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "mode 0" << c.mode
                                        << (c.ownerMadeTheFolder ? ", folder made by the owner" : ""));
        Sandbox box;
        box.Write("admindb", testing_support::NumberedFileBytes(2));
        const fs::path file = box.Work() / "admindb";
        ASSERT_EQ(::chown(file.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        RunOptions options;
        options.program = ShareWithOtherUsers(box, fs::perms::all);
        RunOptions owner = options;
        owner.inChild = RunningAs(test_os::Identity{kOwner, kOwner, {}});
        options.inChild = RunningAs(test_os::Identity{kOperator, kOperator, {kOwner}});
        if (c.ownerMadeTheFolder)
            Ok(box.Run({"add", "by-owner"}, owner));
        const Bytes before = box.Read("admindb");

        const RunResult r = box.Run({"add", "carol"}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<fs::path> versions = Versions(box);
        ASSERT_EQ(versions.size(), c.ownerMadeTheFolder ? 2u : 1u);
        EXPECT_EQ(testing_support::ReadBytes(versions.back()), before);
        const struct stat v = StatOf(versions.back()), folder = StatOf(box.Work() / kHistory);
        EXPECT_EQ(v.st_gid, kOwner) << "the game server's group can still read it";
        EXPECT_EQ(v.st_mode & 0070, c.mode & 0060)
            << "the group's read and write, as the file's owner has them";
        EXPECT_EQ(v.st_mode & 0007, c.mode & 0007) << "never more readable than the file";
        EXPECT_EQ(folder.st_gid, kOwner);
        EXPECT_EQ(folder.st_mode & 0077, c.folderMode & 0077);
        EXPECT_EQ(StatOf(file).st_mode & 07777, c.mode);

        // The owner's next write keeps its own version beside the member's.
        Ok(box.Run({"add", "dave"}, owner));
        EXPECT_EQ(Versions(box).size(), versions.size() + 1);
    }
}

// Two writers that find the history folder missing both make it: the one that comes second finds
// it made, keeps its version in it, and gives it the file's access. (The turn keeps admindb's own
// writers apart; here another process makes the folder just before admindb's own attempt.)
TEST(History, AWriterThatFindsTheFolderJustMadeByAnotherKeepsItsVersion)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0640), 0);
    const Bytes before = box.Read("admindb");
    fs::remove_all(box.Work() / kHistory); // the first write made it for its log
    RunOptions racing;
    racing.environment = {{"LD_PRELOAD", RACING_MKDIR_PATH}};
    if (cli_test::kAddressSanitizer) {
        // The sanitizer wants its runtime loaded first; the preloaded library comes before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        racing.environment.emplace_back("ASAN_OPTIONS",
                                        std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    }
    const RunResult r = box.Run({"add", "bob"}, racing);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(versions[0]), before);
    EXPECT_EQ(StatOf(box.Work() / kHistory).st_mode & 07777, 0750u) << "the file's access, as if it made it";
}

// A file with a second hard link is rewritten in place, and each write keeps its version as a copy:
// no write drops the versions the earlier ones kept.
TEST(History, AFileWithASecondHardLinkKeepsEveryVersion)
{
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    const fs::path file = box.Work() / "admindb";
    fs::create_hard_link(file, box.Work() / "server-copy");
    std::vector<Bytes> moments;
    for (int i = 0; i < 3; ++i) {
        moments.push_back(box.Read("admindb"));
        Ok(box.Run({"add", "admin" + std::to_string(i)}));
        const std::vector<fs::path> versions = Versions(box);
        ASSERT_EQ(versions.size(), moments.size()) << "after write " << i;
        for (std::size_t k = 0; k < versions.size(); ++k)
            EXPECT_EQ(testing_support::ReadBytes(versions[k]), moments[k]) << "version " << k;
    }
    EXPECT_EQ(StatOf(file).st_ino, StatOf(box.Work() / "server-copy").st_ino);
    EXPECT_EQ(StatOf(file).st_nlink, 2u);
    for (const fs::path& v : Versions(box))
        EXPECT_EQ(StatOf(v).st_nlink, 1u) << v;
}

// A writer killed between linking its version and renaming the new file into place leaves a version
// that is the current file itself. The next write never writes through it: the version ends as it
// was kept, the file has one link again, and the versions hold what the file held before each write.
TEST(History, AVersionThatIsTheCurrentFileIsNeverWrittenThrough)
{
    for (const bool serverLink : {false, true}) {
        SCOPED_TRACE(serverLink ? "the file has a second link of its own" : "the file alone");
        Sandbox box;
        Ok(box.Run({"add", "alice"}));
        Ok(box.Run({"add", "bob"}));
        const fs::path file = box.Work() / "admindb";
        if (serverLink)
            fs::create_hard_link(file, box.Work() / "server-copy");
        ASSERT_EQ(Versions(box).size(), 1u);
        const Bytes older = testing_support::ReadBytes(Versions(box)[0]);
        const Bytes current = box.Read("admindb");
        fs::create_hard_link(file, box.Work() / kHistory / "20261217-012610-00000002");

        Ok(box.Run({"add", "carol"}));
        const Bytes now = box.Read("admindb");
        ASSERT_NE(now, current);
        std::vector<Bytes> kept;
        for (const fs::path& v : Versions(box)) {
            kept.push_back(testing_support::ReadBytes(v));
            EXPECT_NE(StatOf(v).st_ino, StatOf(file).st_ino) << v;
        }
        EXPECT_EQ(kept, (std::vector<Bytes>{older, current}));
        EXPECT_EQ(StatOf(file).st_nlink, serverLink ? 2u : 1u);
        if (serverLink) {
            EXPECT_EQ(box.Read("server-copy"), now);
        }
        EXPECT_EQ(box.Run({"check"}).exitCode, 0);
    }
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

// A small file system of its own on the sandbox's folder, so that the disk can really be full.
class SmallDisk {
  public:
    SmallDisk(const fs::path& at, const char* size) : at_(at)
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    fs::path at_;
    bool mounted_ = false;
};

// On a full disk the old versions are what leaves no room: fewer versions asked for make room at
// once, and the newest version is never the one to go.
TEST(History, FewerVersionsMakeRoomOnAFullDisk)
{
    Sandbox box;
    // Room for the file and five more files of its size (a tmpfs counts 4 KiB pages).
    SmallDisk disk(box.Work(), "600k");
    if (!disk.Mounted())
        GTEST_SKIP() << "needs root to mount a small file system";
    box.Write("admindb", testing_support::NumberedFileBytes(1000));
    for (int i = 0; i < 5; ++i)
        Ok(box.Run({"remove", "#1"}));
    ASSERT_EQ(Versions(box).size(), 5u);
    const Bytes before = box.Read("admindb");

    const RunResult full = box.Run({"remove", "#1"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(box.Read("admindb"), before);
    ASSERT_EQ(Versions(box).size(), 5u);

    Ok(box.Run({"--keep-versions", "1", "remove", "#1"}));
    ASSERT_EQ(Versions(box).size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(Versions(box)[0]), before);

    // A write that fails even so leaves the newest version: the disk filled to within a page.
    const Bytes newest = box.Read("admindb");
    Ok(box.Run({"--keep-versions", "1", "remove", "#1"}));
    const Bytes current = box.Read("admindb");
    struct statvfs room {};
    ASSERT_EQ(::statvfs(box.Work().c_str(), &room), 0);
    box.Write("filler", Bytes(room.f_bavail * room.f_frsize - 4096, 'x'));
    EXPECT_EQ(box.Run({"--keep-versions", "1", "remove", "#1"}).exitCode, 1);
    EXPECT_EQ(box.Read("admindb"), current);
    ASSERT_EQ(Versions(box).size(), 1u);
    EXPECT_EQ(testing_support::ReadBytes(Versions(box)[0]), newest);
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
        {"owner, folder 0300", 0300, {kOwner, kOwner, {}}, false, true},
        // Someone who may read the file (0644) but was kept out of its history.
        {"reader kept out", 0700, {kOperator, kOperator, {}}, true, false},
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
                ASSERT_EQ(::chown(p.c_str(), kOwner, kOwner), 0);
            for (const fs::path& v : Versions(box))
                ASSERT_EQ(::chown(v.c_str(), kOwner, kOwner), 0);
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
                                      ? "you may not write \"admindb\" (owner "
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
        stranger.inChild = RunningAs(test_os::Identity{kOperator, kOperator, {}});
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
