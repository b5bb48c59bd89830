// The kept history of "admindb", through the real executable: every write keeps the file it
// replaces, bounded and private; history, diff, --at, restore and undo read and bring back exactly
// what was kept; whatever else is found in the history folder is never followed nor printed raw.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "os_support_posix.h"
#include "sandbox.h"

namespace {

using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::Sandbox;
using testing::HasSubstr;
using testing::Not;
using testing_support::Bytes;
namespace fs = std::filesystem;

const char* const kHistory = test_os::HistoryFolderName;

// The versions in the history folder, oldest first (their names sort by time and sequence).
std::vector<fs::path> Versions(const Sandbox& box)
{
    std::vector<fs::path> found;
    if (!fs::exists(box.Work() / kHistory))
        return found;
    for (const auto& e : fs::directory_iterator(box.Work() / kHistory)) {
        if (e.path().filename().string().rfind("20", 0) == 0)
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

int RecordCount(const Bytes& file)
{
    return file.size() < 4 ? -1 : static_cast<int>(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24);
}

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

void Ok(const RunResult& r)
{
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Sets an environment variable for the children of one test.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedEnvironment() { ::unsetenv(name_); }

  private:
    const char* name_;
};

TEST(History, EveryChangeKeepsWhatItReplacedAndRestoreBringsItBackExactly)
{
    Sandbox box;
    std::vector<Bytes> moments;
    Ok(box.Run({"add", "alice", "--grant", "kick"}));
    moments.push_back(box.Read("admindb"));
    Ok(box.Run({"add", "bob"}));
    moments.push_back(box.Read("admindb"));
    Ok(box.Run({"set", "bob", "--id", "STEAM_1"}));
    moments.push_back(box.Read("admindb"));
    Ok(box.Run({"remove", "alice"}));

    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 3u) << "the first add replaced nothing";
    for (std::size_t i = 0; i < versions.size(); ++i)
        EXPECT_EQ(testing_support::ReadBytes(versions[i]), moments[i]);

    const RunResult history = box.Run({"history"});
    Ok(history);
    EXPECT_THAT(history.out, HasSubstr("@1 "));
    EXPECT_THAT(history.out, HasSubstr("then removed \"alice\""));
    EXPECT_THAT(history.out, HasSubstr("then changed \"bob\""));
    EXPECT_THAT(history.out, HasSubstr("then added \"bob\""));
    EXPECT_THAT(history.out, Not(HasSubstr("@4")));

    EXPECT_THAT(box.Run({"diff", "@1"}).out, HasSubstr("added    \"alice\""));
    EXPECT_THAT(box.Run({"list", "--at", "@3"}).out, Not(HasSubstr("bob")));
    EXPECT_THAT(box.Run({"show", "bob", "--at", "@1"}).out, HasSubstr("STEAM_1"));

    const Bytes current = box.Read("admindb");
    const RunResult dry = box.Run({"restore", "@3", "--dry-run"});
    Ok(dry);
    EXPECT_THAT(dry.out, HasSubstr("nothing was written"));
    EXPECT_EQ(box.Read("admindb"), current);
    EXPECT_EQ(Versions(box).size(), 3u);

    Ok(box.Run({"restore", "@3"}));
    EXPECT_EQ(box.Read("admindb"), moments[0]);
    Ok(box.Run({"undo"}));
    EXPECT_EQ(box.Read("admindb"), current) << "a restore is undone like any write";
}

TEST(History, RestoreOfAVersionThatIsNotThereChangesNothing)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const Bytes current = box.Read("admindb");
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"restore", "@2"}, 1},
        {{"restore", "@0"}, 2},
        {{"restore", "1"}, 2},
        {{"restore", "@-1"}, 2},
        {{"list", "--at", "../admindb"}, 2},
        {{"diff", "@9"}, 1},
    };
    for (const auto& c : cases) {
        const RunResult r = box.Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
        EXPECT_EQ(box.Read("admindb"), current);
    }
}

TEST(History, PruningKeepsExactlyTheNewestN)
{
    Sandbox box;
    std::vector<Bytes> moments;
    for (int i = 0; i < 7; ++i) {
        Ok(box.Run({"--keep-versions", "3", "add", "admin" + std::to_string(i)}));
        moments.push_back(box.Read("admindb"));
    }
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(testing_support::ReadBytes(versions[i]), moments[3 + i]);

    // The environment sets the same number for every writer.
    ScopedEnvironment keepTwo("ADMINDB_HISTORY", "2");
    Ok(box.Run({"add", "one-more"}));
    EXPECT_EQ(Versions(box).size(), 2u);
}

TEST(History, OffKeepsNothingAndLeavesWhatWasKept)
{
    Sandbox box;
    for (const char* value : {"off", "0"}) {
        ScopedEnvironment off("ADMINDB_HISTORY", value);
        Ok(box.Run({"add", std::string("a") + value}));
        Ok(box.Run({"add", std::string("b") + value}));
        EXPECT_FALSE(fs::exists(box.Work() / kHistory)) << value;
    }
    Ok(box.Run({"--keep-versions", "off", "add", "c"}));
    EXPECT_FALSE(fs::exists(box.Work() / kHistory));
    Ok(box.Run({"add", "d"}));
    ASSERT_EQ(Versions(box).size(), 1u);
    Ok(box.Run({"--keep-versions", "0", "add", "e"}));
    EXPECT_EQ(Versions(box).size(), 1u) << "turning history off does not delete it";

    // A setting that cannot be understood is said, and the default applies.
    ScopedEnvironment wrong("ADMINDB_HISTORY", "lots");
    const RunResult r = box.Run({"add", "f"});
    Ok(r);
    EXPECT_THAT(r.err, HasSubstr("ADMINDB_HISTORY"));
    EXPECT_EQ(Versions(box).size(), 2u);
    EXPECT_EQ(box.Run({"--keep-versions", "lots", "list"}).exitCode, 2);
}

TEST(History, AWriteThatChangesNothingKeepsNothing)
{
    Sandbox box;
    Ok(box.Run({"add", "alice", "--grant", "kick"}));
    Ok(box.Run({"add", "bob"}));
    ASSERT_EQ(Versions(box).size(), 1u);
    const RunResult exported = box.Run({"export", "--format", "json"});
    Ok(exported);
    box.Write("same.json", exported.out);
    Ok(box.Run({"import", "same.json"}));
    Ok(box.Run({"set", "alice", "--grant", "kick"}));
    Ok(box.Run({"undo"}));
    Ok(box.Run({"undo"})); // two real changes: two more versions
    EXPECT_EQ(Versions(box).size(), 3u);
}

TEST(History, ParallelWritersEachKeepTheirVersion)
{
    Sandbox box;
    Ok(box.Run({"add", "first"}));
    constexpr int perWriter = 15;
    std::vector<std::thread> writers;
    for (const char* who : {"x", "y"}) {
        writers.emplace_back([&box, who] {
            for (int i = 0; i < perWriter; ++i)
                EXPECT_EQ(box.Run({"add", std::string(who) + std::to_string(i)}).exitCode, 0);
        });
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(RecordCount(box.Read("admindb")), 1 + 2 * perWriter);
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), static_cast<std::size_t>(2 * perWriter));
    // Each write kept the list as the write before left it: one more admin each time.
    for (std::size_t i = 0; i < versions.size(); ++i)
        EXPECT_EQ(RecordCount(testing_support::ReadBytes(versions[i])), static_cast<int>(i) + 1);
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
    options.as = test_os::Identity{1002, 1002, {1001}};
    options.program = box.ShareWithOtherUsers(fs::perms::all);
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
        owner.as = test_os::Identity{1001, 1001, {}};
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
    limited.fileSizeLimit = 50000;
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

} // namespace
