// Writing "admindb" at its edges, through the real executable: files that were not read or are
// not files, damaged files, other writers, other owners, hard links and killed writers. Each test
// asserts what the user is left with: the bytes, owner, group, mode, links and every admin.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "history_support.h"
#include "os_support_posix.h"
#include "sandbox_posix.h"

namespace {

using cli_test::RunningAs;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::Sandbox;

// Ids no account on the machine has.
const uid_t kOwner = test_os::SpareId(0), kOperator = test_os::SpareId(1);
const gid_t kShared = test_os::SpareId(2);
using cli_test::ShareWithOtherUsers;
using testing::HasSubstr;
using testing_support::Bytes;
namespace fs = std::filesystem;

struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

int RecordCount(const Bytes& file)
{
    return file.size() < 4 ? -1 : static_cast<int>(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24);
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// ---- Never replace what was not read ----

TEST(NotRead, UnreadableFileIsNeverReplaced)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to give the file to another user";
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(1000));
    ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0600), 0);
    RunOptions options;
    options.inChild = RunningAs(test_os::Identity{kOperator, kOperator, {}});
    options.program = ShareWithOtherUsers(box, fs::perms::all); // the folder is writable

    for (const std::vector<std::string>& args : {std::vector<std::string>{"add", "mallory"},
                                                 std::vector<std::string>{"--repair", "add", "mallory"}}) {
        const RunResult r = box.Run(args, options);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("cannot read \"admindb\": Permission denied"));
    }
    EXPECT_EQ(box.Read("admindb"), testing_support::NumberedFileBytes(1000));
    EXPECT_EQ(StatOf(box.Work() / "admindb").st_uid, kOwner);
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

// A FIFO, a device and a folder, each directly and behind a symbolic link: no command reads or
// replaces them, and every message says why in words.
TEST(NotRead, WhatIsNotARegularFileIsRefused)
{
    struct Special {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Special> specials = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Special& special : specials) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(special.name) + (throughLink ? " behind a link" : ""));
            Sandbox box;
            const fs::path target = box.Work() / (throughLink ? "target" : "admindb");
            special.make(target);
            if (throughLink)
                fs::create_symlink("target", box.Work() / "admindb");
            const std::set<std::string> before = box.Files();

            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"add", "x"}, std::vector<std::string>{"--repair", "remove", "#1"},
                  std::vector<std::string>{"check"}, std::vector<std::string>{"list"}}) {
                SCOPED_TRACE(args.front());
                const RunResult r = box.Run(args);
                EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
                EXPECT_THAT(r.err, HasSubstr("not a regular file"));
                EXPECT_THAT(r.err, testing::Not(HasSubstr("Invalid argument")));
                EXPECT_THAT(r.out, testing::Not(HasSubstr("damaged")));
            }
            EXPECT_EQ(box.Files(), before);
            EXPECT_EQ(fs::symlink_status(target).type(),
                      special.name == std::string("device") ? fs::file_type::symlink
                      : special.name == std::string("fifo") ? fs::file_type::fifo
                                                            : fs::file_type::directory);
        }
    }
}

// ---- Never drop what could not be shown ----

// The damaged file is kept whichever way the write goes: renamed over, or rewritten in place for a
// file with a second hard link (the kept file is then a copy), and the user is told where.
TEST(Damaged, RepairKeepsTheDamagedFileBesideTheNewOne)
{
    for (const bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "in place: a second hard link" : "renamed over");
        Sandbox box;
        // 1200 whole records: only 1000 can be loaded.
        const Bytes original = testing_support::NumberedFileBytes(1200);
        box.Write("admindb", original);
        ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0640), 0);
        std::set<std::string> names = {"admindb"};
        if (secondLink) {
            fs::create_hard_link(box.Work() / "admindb", box.Work() / "server-copy");
            names.insert("server-copy");
        }

        const RunResult refused = box.Run({"remove", "#1"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_THAT(refused.err, HasSubstr("the record count is 1200; at most 1000 admins fit"));
        EXPECT_EQ(box.Read("admindb"), original);

        const RunResult repaired = box.Run({"--repair", "remove", "#1"});
        ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
        const std::set<std::string> files = box.Files();
        ASSERT_EQ(files.size(), names.size() + 1);
        const auto kept = std::find_if(files.begin(), files.end(), [](const std::string& name) {
            return name.rfind("admindb.damaged-", 0) == 0;
        });
        ASSERT_NE(kept, files.end()) << testing::PrintToString(files);
        EXPECT_THAT(repaired.out, HasSubstr("kept the damaged file as \"" + *kept + "\""));
        EXPECT_EQ(box.Read(*kept), original) << "every admin of the damaged file is still there";
        EXPECT_EQ(StatOf(box.Work() / *kept).st_mode & 07777, 0640u) << "no more readable than the file";
        EXPECT_NE(StatOf(box.Work() / *kept).st_ino, StatOf(box.Work() / "admindb").st_ino)
            << "never linked to the file";
        EXPECT_EQ(RecordCount(box.Read("admindb")), 999);
        EXPECT_EQ(StatOf(box.Work() / "admindb").st_nlink, secondLink ? 2u : 1u);

        // The repaired file is whole again: the next change keeps nothing more.
        ASSERT_EQ(box.Run({"remove", "#1"}).exitCode, 0);
        EXPECT_EQ(box.Files().size(), names.size() + 1);
    }
}

// ---- Writers take turns ----

TEST(Writers, ParallelAddsAreAllKept)
{
    Sandbox box;
    RunOptions options;
    options.program = "/bin/sh";
    options.timeoutSeconds = 600; // 200 runs of the tool, slow in a sanitizer build on a busy machine
    constexpr int kLoops = 4, kAddsEach = 50;
    const std::string script = "for l in $(seq " + std::to_string(kLoops) + "); do (for i in $(seq " +
                               std::to_string(kAddsEach) +
                               "); do \"$0\" add \"w$l-$i\" || echo FAILED; done) & "
                               "done; wait";
    const RunResult r = box.Run({"-c", script, ADMINDB_PATH}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, testing::Not(HasSubstr("FAILED"))) << r.err;
    EXPECT_EQ(RecordCount(box.Read("admindb")), kLoops * kAddsEach);
    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_THAT(check.out, HasSubstr("no problems")) << "every name once: no add was lost or doubled";
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

// Holds the writers' turn for the admindb in a folder as another writer would: a lock on the turn
// file, made as root makes it for a file only its owner writes.
class HeldTurn {
  public:
    explicit HeldTurn(const fs::path& folder)
        : fd_(::open((folder / test_os::TurnFileName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0200))
    {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldTurn() { ::close(fd_); }

  private:
    int fd_;
};

TEST(Writers, ABusyFileFailsAfterTheWaitAndReadersNeverWait)
{
    Sandbox box;
    const Bytes trio = testing_support::NumberedFileBytes(3);
    box.Write("admindb", trio);
    HeldTurn other(box.Work());

    const RunResult add = box.Run({"--wait", "1", "add", "late"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_THAT(add.err, HasSubstr("\"admindb\" is busy: another program kept writing it for 1 s"));
    EXPECT_EQ(box.Read("admindb"), trio);

    // With no time to wait, a command that wanted the turn would fail at once: readers never ask.
    for (const char* command : {"list", "check", "export"}) {
        const RunResult r = box.Run({"--wait", "0", command});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    }
}

// What can be checked without the file is checked before the turn is asked for: a mistake on the
// command line is told at once, not after waiting out another writer and then reported as "busy".
TEST(Writers, AMistakeOnTheCommandLineIsToldAtOnceWhileAnotherWriterHoldsTheTurn)
{
    Sandbox box;
    const Bytes trio = testing_support::NumberedFileBytes(3);
    box.Write("admindb", trio);
    HeldTurn other(box.Work());
    ASSERT_THAT(box.Run({"--wait", "0", "add", "late"}).err, HasSubstr("is busy")) << "the turn is held";

    const std::string tooLong(21, 'n');
    const struct {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"restore", "bogus"}, "", 2, "\"bogus\" is not a version"},
        {{"restore", "@0"}, "", 2, "is not a version"},
        {{"add", tooLong}, "", 1, "the limit is 20"},
        {{"add", "x", "--id", std::string(25, 'i')}, "", 1, "the limit is 24"},
        {{"add", "x", "--password-stdin"}, tooLong + "\n", 1, "the limit is 20"},
        {{"add", "x", "--grant", "flying"}, "", 2, "flying"},
        {{"set", "#1", "--name", tooLong}, "", 1, "the limit is 20"},
        {{"set", "#1", "--id", "\xe2\x82\xac\xe2\x80\x8b"}, "", 1, "cannot store"},
        {{"set", "#1", "--password-stdin"}, tooLong + "\n", 1, "the limit is 20"},
        {{"set", "#1"}, "", 2, "nothing to change"},
        {{"import", "missing.json"}, "", 1, "missing.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--wait", "30"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = box.Run(args, cli_test::Input(c.input));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_THAT(r.err, testing::Not(HasSubstr("busy")));
    }
    EXPECT_EQ(box.Read("admindb"), trio);
}

// ---- The file keeps who may read it ----

struct OwnershipCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    test_os::Identity saver;
    bool sameInode; // rewritten in place rather than replaced
};

class Ownership : public testing::TestWithParam<OwnershipCase> {};

TEST_P(Ownership, SaveKeepsOwnerGroupAndMode)
{
    const OwnershipCase& c = GetParam();
    if (!IsRoot())
        GTEST_SKIP() << "needs root to set owners and switch users";
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    const fs::path file = box.Work() / "admindb";
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const ino_t inode = StatOf(file).st_ino;
    RunOptions options;
    options.inChild = RunningAs(c.saver);
    options.program = ShareWithOtherUsers(box, fs::perms::all);

    const RunResult r = box.Run({"add", "dave"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const struct stat st = StatOf(file);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_ino == inode, c.sameInode);
    EXPECT_EQ(RecordCount(box.Read("admindb")), 3);
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

const OwnershipCase kOwnership[] = {
    // The game server's account reads the file through the shared group.
    {"GroupMemberWritesAnotherOwnersFile", kOwner, kShared, 0660, {kOperator, kOperator, {kShared}}, true},
    {"OwnerKeepsTheSharedGroup", kOperator, kShared, 0640, {kOperator, kOperator, {kShared}}, false},
    {"RootKeepsTheOwner", kOwner, kShared, 0604, {0, 0, {}}, false},
};
INSTANTIATE_TEST_SUITE_P(Savers, Ownership, testing::ValuesIn(kOwnership),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Links, HardLinksStayOneFile)
{
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    fs::create_hard_link(box.Work() / "admindb", box.Work() / "server-copy");
    ASSERT_EQ(box.Run({"add", "dave"}).exitCode, 0);
    EXPECT_EQ(fs::hard_link_count(box.Work() / "admindb"), 2u);
    EXPECT_EQ(box.Read("server-copy"), box.Read("admindb"));
    EXPECT_EQ(RecordCount(box.Read("server-copy")), 3);
    EXPECT_EQ(box.Files(), (std::set<std::string>{"admindb", "server-copy"}));
}

// A write in place that fails half-way (the file size limit stands for a full disk) puts the old
// content back from its copy: every admin is still there, the links stay, and neither the copy nor
// a version of the failed write is left.
TEST(Links, AWriteInPlaceCutShortPutsTheOldContentBack)
{
    Sandbox box;
    const Bytes before = testing_support::NumberedFileBytes(600);
    box.Write("admindb", before);
    const fs::path file = box.Work() / "admindb";
    fs::create_hard_link(file, box.Work() / "server-copy");
    RunOptions limited;
    // The copies of the old file fit; the new one, a record longer, stops 40 bytes past the old end.
    limited.inChild = cli_test::FileSizeLimit(before.size() + 40);

    const RunResult r = box.Run({"add", "dave"}, limited);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr("could not be rewritten in place (File too large)"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("previous content is in")));
    EXPECT_EQ(box.Read("admindb"), before);
    EXPECT_EQ(box.Read("server-copy"), before);
    EXPECT_EQ(StatOf(file).st_ino, StatOf(box.Work() / "server-copy").st_ino);
    EXPECT_EQ(box.Files(), (std::set<std::string>{"admindb", "server-copy"}));
    EXPECT_TRUE(history_test::Versions(box).empty()) << "the file is as it was: nothing to go back to";

    ASSERT_EQ(box.Run({"add", "dave"}).exitCode, 0);
    EXPECT_EQ(RecordCount(box.Read("server-copy")), 601);
    EXPECT_EQ(history_test::Versions(box).size(), 1u);
}

// When even putting the old content back fails, the complete copy of it stays beside the file, the
// user is told where, and no write goes on until a person has looked at it.
TEST(Links, AWriteInPlaceThatCannotPutTheOldContentBackKeepsItsCopy)
{
    Sandbox box;
    const Bytes before = testing_support::NumberedFileBytes(600);
    box.Write("admindb", before);
    fs::create_hard_link(box.Work() / "admindb", box.Work() / "server-copy");
    RunOptions failing;
    failing.inChild = cli_test::FileSizeLimit(before.size() + 40);
    failing.environment = {{"LD_PRELOAD", FAILING_PUT_BACK_PATH}};
    if (cli_test::kAddressSanitizer) {
        // The sanitizer wants its runtime loaded first; the preloaded library comes before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        failing.environment.emplace_back("ASAN_OPTIONS",
                                         std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    }

    const RunResult r = box.Run({"add", "dave"}, failing);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr("could not be rewritten in place (File too large)"));
    EXPECT_THAT(r.err, HasSubstr("its previous content is in \"admindb.previous-"));
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(box.Work()))
        if (e.path().filename().string().rfind("admindb.previous-", 0) == 0)
            copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u) << "the only complete copy of the old content is kept";
    EXPECT_EQ(testing_support::ReadBytes(copies[0]), before);

    // The file is cut inside its new content: even a repair does not write over it while the copy is
    // there.
    const RunResult next = box.Run({"--repair", "add", "erin"});
    EXPECT_EQ(next.exitCode, 1);
    EXPECT_THAT(next.err, HasSubstr("left the previous content in"));
    EXPECT_TRUE(fs::exists(copies[0]));
}

// ---- No litter ----

TEST(Litter, KilledWritersLeaveWholeFilesAndTheNextWriterCleansUp)
{
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(900));
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::chdir(box.Work().c_str());
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl(ADMINDB_PATH, ADMINDB_PATH, "add", ("k" + std::to_string(round)).c_str(), nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const Bytes now = box.Read("admindb");
        ASSERT_EQ(now.size(), 4 + 98 * static_cast<std::size_t>(RecordCount(now))) << "a whole file, always";
    }
    // Plant one for certain, as a writer killed after creating its temporary file would.
    box.Write(".admindb.tmp-Kq3x9Z", std::string("secret passwords"));
    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_THAT(check.out,
                HasSubstr("warning: a temporary file left by an interrupted write: \".admindb.tmp-"));

    ASSERT_EQ(box.Run({"add", "next"}).exitCode, 0);
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

// A write in place that was cut short leaves the only whole copy of the old file: nothing writes
// over the file until a person has looked, and check says so.
TEST(Litter, AnInterruptedWriteInPlaceStopsWritersUntilResolved)
{
    Sandbox box;
    const Bytes trio = testing_support::NumberedFileBytes(3);
    box.Write("admindb", trio);
    box.Write("admindb.previous-Ab12Cd", trio);

    const RunResult add = box.Run({"add", "dave"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_THAT(add.err, HasSubstr("left the previous content in \"admindb.previous-Ab12Cd\""));
    EXPECT_EQ(box.Read("admindb"), trio);

    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_THAT(check.out, HasSubstr("error: an interrupted write left the previous content of the file in "
                                     "\"admindb.previous-Ab12Cd\""));

    fs::remove(box.Work() / "admindb.previous-Ab12Cd");
    EXPECT_EQ(box.Run({"add", "dave"}).exitCode, 0);
}

} // namespace
