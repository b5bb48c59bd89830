// The kept history tried as an attacker would: other local users (an operator of the admins' group,
// a stranger, a member of a group the file shuts out) act on the file, its folder and its history,
// and the owner or root then uses admindb as documented. Whoever could not read the passwords
// before must not read them after, and no admin is lost.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "history_support.h"
#include "sandbox_posix.h"

namespace history_test {
namespace {

using cli_test::ShareWithOtherUsers;
using testing_support::FileBytes;

// Ids no account on the machine has: the people below are nobody the machine knows.
const uid_t kOwner = test_os::SpareId(0), kOperator = test_os::SpareId(1), kStranger = test_os::SpareId(3),
            kShutOut = test_os::SpareId(4), kHeir = test_os::SpareId(6);
const gid_t kAdmins = test_os::SpareId(2), kExcluded = test_os::SpareId(5);
const std::string kSecret = "pw-Xyzzy42";
const fs::path kTurn = test_os::TurnFileName;

const std::map<std::string, test_os::Identity>& People()
{
    static const std::map<std::string, test_os::Identity> people = {
        {"owner", {kOwner, kOwner, {}}},
        {"operator", {kOperator, kOperator, {kAdmins}}},
        {"stranger", {kStranger, kStranger, {}}},
        {"shut-out", {kShutOut, kShutOut, {kExcluded}}},
        {"heir", {kHeir, kHeir, {}}},
    };
    return people;
}

bool Holds(const fs::path& p, const std::string& text)
{
    const Bytes bytes = testing_support::ReadBytes(p);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

bool CanOpen(const test_os::Identity& who, const fs::path& p)
{
    return test_os::RunInChild([&](std::string&) {
               if (!test_os::Become(who))
                   return test_os::kChildSetupFailed;
               const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
               return fd >= 0 ? 0 : 1;
           }).code == 0;
}

// The files under the working directory that hold the secret, as root sees them.
std::vector<fs::path> Holders(const Sandbox& box)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(box.Work())) {
        if (e.is_regular_file() && !e.is_symlink() && Holds(e.path(), kSecret))
            found.push_back(e.path());
    }
    return found;
}

// Who may open any file that holds the secret.
std::set<std::string> WhoReads(const std::vector<fs::path>& files)
{
    std::set<std::string> readers;
    for (const auto& [name, who] : People()) {
        for (const fs::path& p : files) {
            if (CanOpen(who, p)) {
                readers.insert(name);
                break;
            }
        }
    }
    return readers;
}

RunOptions As(const Sandbox& box, test_os::Identity who, mode_t mask = 077)
{
    RunOptions options;
    options.program = ShareWithOtherUsers(box, fs::perms::all);
    options.inChild = [who, mask] {
        ::umask(mask);
        return test_os::Become(who);
    };
    return options;
}

void Give(const fs::path& p, uid_t owner, gid_t group, mode_t mode)
{
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

mode_t ModeOf(const fs::path& p)
{
    return test_os::ModeOf(p);
}

struct stat StatOf(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

struct AttackCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    // The attack, and what the owner or root does next; expectations of its own inside.
    std::function<void(const Sandbox&)> attack;
    // True when the attack was the file's owner changing who may read it: the readers may change
    // with the file, but no version may be read by anyone the file now shuts out.
    bool ownerChangedAccess = false;
    // What the file and its history hold before anyone acts (an ACL, say), after they are given the
    // case's owner, group and mode; false when this system cannot hold it (the row is skipped).
    std::function<bool(const Sandbox&)> prepare = nullptr;
};

void CheckFailsOnWiderVersions(const Sandbox& box)
{
    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
    EXPECT_THAT(check.out, HasSubstr("is more readable than the file"));
    EXPECT_THAT(check.out, HasSubstr("chown --reference=\"admindb\""));
}

// The closing write: any change by root.
void RootWrites(const Sandbox& box)
{
    Ok(box.Run({"add", "closer"}));
    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// setfacl with these arguments on p; false where the file system has no ACLs.
bool SetFacl(const std::string& args, const fs::path& p)
{
    return std::system(("setfacl " + args + " '" + p.string() + "' 2>/dev/null").c_str()) == 0;
}

std::string Id(uid_t id)
{
    return std::to_string(id);
}

// The ACL of the "shut-out group" rows: the stranger may read, the file's own group may not (it
// still may on the mode's bits alone: they are the mask).
bool ShutTheGroupOut(const Sandbox& box)
{
    const std::string file = "-m u:" + Id(kStranger) + ":r,g::-",
                      folder = "-m u:" + Id(kStranger) + ":rx,g::-";
    if (!SetFacl(file, box.Work() / "admindb"))
        return false;
    for (const fs::path& v : Versions(box))
        EXPECT_TRUE(SetFacl(file, v));
    EXPECT_TRUE(SetFacl(folder, box.Work() / kHistory));
    return true;
}

// What someone who may write the server's folder but not the file puts in the history's place: his
// own folder, its access and default ACLs naming him (what is made in it would be his to read).
void PlantHistoryFolder(const Sandbox& box)
{
    const fs::path history = box.Work() / kHistory;
    fs::rename(history, box.Work() / "moved-away");
    fs::create_directory(history);
    Give(history, kStranger, kStranger, 0755);
    const std::string him = "u:" + Id(kStranger) + ":rwx";
    if (!SetFacl("-m " + him + " -d -m " + him, history))
        Give(history, kStranger, kStranger, 0777); // no ACLs here: open to all
}

const AttackCase kAttacks[] = {
    {"a private file deleted by mistake comes back private under umask 022", kOwner, kOwner, 0600,
     [](const Sandbox& box) {
         fs::remove(box.Work() / "admindb");
         Ok(box.Run({"undo"}, As(box, People().at("owner"), 022)));
         EXPECT_EQ(ModeOf(box.Work() / "admindb"), 0600u);
         EXPECT_EQ(StatOf(box.Work() / "admindb").st_uid, kOwner);
     }},
    {"root undoes into a 0666 file a folder writer planted", 0, 0, 0600,
     [](const Sandbox& box) {
         fs::rename(box.Work() / "admindb", box.Work() / "admindb.aside");
         box.Write("admindb", FileBytes({}));
         Give(box.Work() / "admindb", kStranger, kStranger, 0666);
         Ok(box.Run({"undo"}));
         EXPECT_TRUE(Holds(box.Work() / "admindb", kSecret));
         const struct stat folder = StatOf(box.Work() / kHistory);
         EXPECT_EQ(folder.st_uid, 0u) << "the history folder is never handed to the planter";
         EXPECT_EQ(folder.st_mode & 07777, 0700u);
     }},
    {"an operator's restore refuses a planted file it cannot make the version's", kOwner, kAdmins, 0660,
     [](const Sandbox& box) {
         box.Write("planted", FileBytes({}));
         Give(box.Work() / "planted", kStranger, kStranger, 0666);
         fs::rename(box.Work() / "admindb", box.Work() / "admindb.aside");
         fs::rename(box.Work() / "planted", box.Work() / "admindb");
         const RunResult r = box.Run({"restore", "@1"}, As(box, People().at("operator")));
         EXPECT_EQ(r.exitCode, 1) << r.out;
         EXPECT_THAT(r.err, HasSubstr("more readable than the version"));
         EXPECT_FALSE(Holds(box.Work() / "admindb", kSecret));
     }},
    {"the file moved to a stricter group", kOwner, kAdmins, 0640,
     [](const Sandbox& box) {
         ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), kOwner, kExcluded), 0);
         CheckFailsOnWiderVersions(box);
         RootWrites(box);
     },
     true},
    {"the file made 0600, closed by hand as check says", kOwner, kAdmins, 0640,
     [](const Sandbox& box) {
         ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0600), 0);
         CheckFailsOnWiderVersions(box);
         for (const fs::path& v : Versions(box)) {
             const struct stat file = StatOf(box.Work() / "admindb");
             Give(v, file.st_uid, file.st_gid, file.st_mode & 07777);
         }
         EXPECT_EQ(box.Run({"check"}).exitCode, 0);
     },
     true},
    {"the file given to another owner", kOwner, kAdmins, 0600,
     [](const Sandbox& box) {
         ASSERT_EQ(::chown((box.Work() / "admindb").c_str(), kHeir, kAdmins), 0);
         CheckFailsOnWiderVersions(box);
         RootWrites(box);
     },
     true},
    {"a 0606 file written by someone outside the group it shuts out", kOwner, kExcluded, 0606,
     [](const Sandbox& box) {
         // The writer makes the history folder too, without the group it cannot give.
         fs::remove_all(box.Work() / kHistory);
         Ok(box.Run({"add", "carol"}, As(box, People().at("stranger"))));
         EXPECT_EQ(Versions(box).size(), 1u);
     }},

    // ---- ACLs, what someone else planted, the file's group writers ----
    {"an ACL that shuts out the file's group stays on every write, restore and copy", kOwner, kAdmins, 0640,
     [](const Sandbox& box) {
         RootWrites(box);
         Ok(box.Run({"undo"}, As(box, People().at("owner"))));
         Ok(box.Run({"restore", "@2"}));
         EXPECT_TRUE(CanOpen(People().at("stranger"), box.Work() / "admindb")) << "the ACL is kept exactly";
     },
     false, ShutTheGroupOut},
    {"versions without the file's new ACL are found and closed", kOwner, kAdmins, 0640,
     [](const Sandbox& box) {
         ASSERT_TRUE(SetFacl("-m u:" + Id(kStranger) + ":r,g::-", box.Work() / "admindb"));
         CheckFailsOnWiderVersions(box);
         RootWrites(box);
     },
     true,
     [](const Sandbox& box) { return SetFacl("-m u:" + Id(kStranger) + ":r", box.Work() / "admindb"); }},
    {"a folder writer's own history folder with a default ACL naming him is refused, then taken from him",
     kOwner, kAdmins, 0660,
     [](const Sandbox& box) {
         PlantHistoryFolder(box);
         const Bytes before = box.Read("admindb");
         for (const char* who : {"operator", "owner"}) {
             const RunResult r = box.Run({"add", "carol"}, As(box, People().at(who)));
             EXPECT_EQ(r.exitCode, 1) << who << ": " << r.out;
             EXPECT_THAT(r.err, HasSubstr("belongs to " + Id(kStranger) + ", who may not write the file"));
             EXPECT_EQ(box.Read("admindb"), before);
         }
         const RunResult check = box.Run({"check"});
         EXPECT_THAT(check.out, HasSubstr("belongs to " + Id(kStranger) + ", who may not write the file"));
         Ok(box.Run({"add", "carol"})); // root takes it
         const struct stat folder = StatOf(box.Work() / kHistory);
         EXPECT_EQ(folder.st_uid, kOwner);
         EXPECT_EQ(folder.st_mode & 07777, 0770u);
         EXPECT_LT(::getxattr((box.Work() / kHistory).c_str(), "system.posix_acl_default", nullptr, 0), 1)
             << "what is made in it inherits nothing of his";
         EXPECT_FALSE(CanOpen(People().at("stranger"), box.Work() / kHistory));
         EXPECT_FALSE(CanOpen(People().at("stranger"), box.Work() / kHistory / "writes.log"));
         EXPECT_EQ(box.Run({"check"}).exitCode, 0) << box.Run({"check"}).out;
         Ok(box.Run({"add", "dave"}, As(box, People().at("operator")))); // in place: a copy in the folder
     }},
    {"a planted log held open by its planter receives nothing new", kOwner, kOwner, 0600,
     [](const Sandbox& box) {
         PlantHistoryFolder(box);
         const fs::path log = box.Work() / kHistory / "writes.log";
         testing_support::WriteBytes(log, Bytes{});
         Give(log, kStranger, kStranger, 0666);
         const int held = ::open(log.c_str(), O_RDONLY);
         ASSERT_GE(held, 0);
         const RunResult check = box.Run({"check"});
         EXPECT_THAT(check.out, HasSubstr("the write log \"" + std::string(kHistory) +
                                          "/writes.log\" belongs to " + Id(kStranger)));
         Ok(box.Run({"add", "carol"}));
         Ok(box.Run({"add", "dave"}, As(box, People().at("owner"))));
         struct stat planted {};
         ::fstat(held, &planted);
         ::close(held);
         EXPECT_EQ(planted.st_size, 0) << "the planter's log was written";
         EXPECT_EQ(planted.st_uid, kStranger);
         const struct stat begun = StatOf(log);
         EXPECT_NE(begun.st_ino, planted.st_ino);
         EXPECT_EQ(begun.st_uid, kOwner);
         EXPECT_EQ(begun.st_mode & 07777, 0600u);
         EXPECT_THAT(box.Run({"log"}).out, HasSubstr("dave"));
     }},
    {"after chgrp and chmod 660 the group's writers are logged", 0, 0, 0640,
     [](const Sandbox& box) {
         Give(box.Work() / "admindb", 0, kAdmins, 0660);
         Give(box.Work() / kTurn, 0, 0, 0222); // as the first write makes it in a folder all may write
         const RunResult check = box.Run({"check"});
         EXPECT_THAT(check.out, HasSubstr("history folder \"" + std::string(kHistory) +
                                          "\" lets in fewer writers than the file does"));
         EXPECT_THAT(check.out, HasSubstr("writes.log\" lets in fewer writers than the file does"));
         const RunResult refused = box.Run({"add", "carol"}, As(box, People().at("operator")));
         EXPECT_EQ(refused.exitCode, 1) << "the folder is root's alone until root writes";
         Ok(box.Run({"add", "carol"}));
         const RunResult member = box.Run({"add", "dave"}, As(box, People().at("operator")));
         Ok(member);
         EXPECT_THAT(member.err, Not(HasSubstr("log")));
         EXPECT_THAT(box.Run({"log"}).out, HasSubstr("dave"));
         EXPECT_THAT(box.Run({"check"}).out, Not(HasSubstr("fewer writers")));
     },
     true},
    {"a log shortened by a group writer stays open to the file's other writers", kOwner, kAdmins, 0660,
     [](const Sandbox& box) {
         RootWrites(box); // the log follows the file
         const fs::path log = box.Work() / kHistory / "writes.log";
         {
             std::ofstream out(log, std::ios::app);
             const std::string filler(200, 'x');
             for (int i = 0; i < 21000; ++i)
                 out << "{\"filler\":\"" << filler << "\"}\n";
         }
         const struct stat full = StatOf(log);
         ASSERT_GT(full.st_size, 4 << 20);
         const RunResult member = box.Run({"add", "carol"}, As(box, People().at("operator")));
         Ok(member);
         EXPECT_THAT(member.err, Not(HasSubstr("log")));
         const struct stat shortened = StatOf(log);
         EXPECT_LT(shortened.st_size, full.st_size);
         EXPECT_EQ(shortened.st_uid, kOwner);
         EXPECT_EQ(shortened.st_mode & 07777, 0660u);
         const RunResult owner = box.Run({"add", "dave"}, As(box, People().at("owner")));
         Ok(owner);
         EXPECT_THAT(owner.err, Not(HasSubstr("log")));
         EXPECT_THAT(box.Run({"log"}).out, HasSubstr("dave"));
     }},
    {"a history folder wider than the file is refused by a writer who cannot close it, closed by its owner",
     kOwner, kAdmins, 0660,
     [](const Sandbox& box) {
         ASSERT_EQ(::chmod((box.Work() / kHistory).c_str(), 0777), 0);
         const Bytes before = box.Read("admindb");
         const RunResult member = box.Run({"add", "carol"}, As(box, People().at("operator")));
         EXPECT_EQ(member.exitCode, 1);
         EXPECT_THAT(member.err, HasSubstr("lets in someone the file does not and cannot be closed"));
         EXPECT_EQ(box.Read("admindb"), before);
         Ok(box.Run({"add", "carol"}, As(box, People().at("owner"))));
         EXPECT_EQ(ModeOf(box.Work() / kHistory), 0770u);
         Ok(box.Run({"add", "dave"}, As(box, People().at("operator"))));
     }},
};

// Sets the scene of an attack (the secret admin in the file and in a version, everything with the
// row's owner, group and mode), runs it and checks that nobody reads what he could not read before.
void RunAttack(const AttackCase& c)
{
    SCOPED_TRACE(c.name);
    Sandbox box;
    Ok(box.Run({"add", "alice", "--password-stdin"}, cli_test::Input(kSecret + "\n")));
    Ok(box.Run({"add", "bob"}));
    ShareWithOtherUsers(box, fs::perms::all);
    const fs::path folder = box.Work() / kHistory;
    Give(box.Work() / "admindb", c.owner, c.group, c.mode);
    Give(box.Work() / kTurn, c.owner, c.group, c.mode & 0222); // as the owner's first write makes it
    for (const fs::path& v : Versions(box))
        Give(v, c.owner, c.group, c.mode);
    // As a write makes it: each class that may read the file may list it, each that may write
    // it may add to it.
    mode_t folderMode = 0700;
    for (const int shift : {3, 0})
        folderMode |= (((c.mode >> shift) & 4 ? 5u : 0u) | ((c.mode >> shift) & 2 ? 3u : 0u)) << shift;
    Give(folder, c.owner, c.group, folderMode);
    if (c.prepare && !c.prepare(box)) {
        std::printf("skipped \"%s\": this file system has no ACLs\n", c.name);
        return;
    }
    const std::set<std::string> before = WhoReads(Holders(box));

    c.attack(box);

    const std::vector<fs::path> holders = Holders(box);
    ASSERT_FALSE(holders.empty()) << "the secret admin was lost";
    const std::set<std::string> after = WhoReads(holders);
    if (c.ownerChangedAccess) {
        EXPECT_THAT(after, testing::IsSubsetOf(WhoReads({box.Work() / "admindb"})));
    } else {
        EXPECT_THAT(after, testing::IsSubsetOf(before));
    }
}

TEST(HistoryAttack, NobodyReadsWhatHeCouldNotReadAndNothingIsLost)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    for (const AttackCase& c : kAttacks)
        RunAttack(c);
}

// A name in the history folder that is not one this program writes is foreign: never restored,
// never numbered past, and listed by check.
TEST(HistoryAttack, NamesOutsideTheFormatAreForeign)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const Bytes real = testing_support::ReadBytes(Versions(box).back());
    const fs::path folder = box.Work() / kHistory;
    const Bytes planted = FileBytes({{"mallory", "", "planted", {}}});
    for (const char* name :
         {"20200101-000000-999999999999999999", "20201301-000000-00000009", "20200101-250000-00000009",
          "20200101-000000-00000000", "20200101-000000-000000009"})
        testing_support::WriteBytes(folder / name, planted);

    Ok(box.Run({"add", "carol"}));
    const RunResult history = box.Run({"history"});
    Ok(history);
    EXPECT_THAT(history.out, HasSubstr("@2 "));
    EXPECT_THAT(history.out, Not(HasSubstr("@3 ")));
    EXPECT_THAT(history.out, Not(HasSubstr("mallory")));
    // The next number follows the real versions, not the planted ones.
    EXPECT_THAT(Versions(box).back().filename().string(), testing::EndsWith("-00000002"));

    Ok(box.Run({"undo"}));
    EXPECT_THAT(box.Run({"list"}).out, Not(HasSubstr("mallory")));
    Ok(box.Run({"restore", "@2"}));
    EXPECT_THAT(box.Run({"list"}).out, Not(HasSubstr("mallory")));
    EXPECT_NE(real, planted);

    const RunResult check = box.Run({"check"});
    EXPECT_THAT(check.out, HasSubstr("999999999999999999\", which is not a version"));
    EXPECT_THAT(check.out, HasSubstr("000000009\", which is not a version"));
    EXPECT_TRUE(fs::exists(folder / "20200101-000000-999999999999999999")) << "never removed";
}

// A --repair that fails after it kept the damaged file leaves nothing linked to the live file.
TEST(HistoryAttack, AFailedRepairLeavesNothingLinkedToTheFile)
{
    Sandbox box;
    Bytes damaged = FileBytes(testing_support::NumberedRecords(2));
    damaged.push_back(7); // trailing bytes
    box.Write("admindb", damaged);
    box.Write(kHistory, std::string("not a folder"));
    const RunResult r = box.Run({"--repair", "add", "carol"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(box.Read("admindb"), damaged);
    EXPECT_EQ(StatOf(box.Work() / "admindb").st_nlink, 1u);
    EXPECT_EQ(box.Files(), (std::set<std::string>{"admindb"}));

    // The next write replaces the file, never writes through a left-over link.
    fs::remove(box.Work() / kHistory);
    Ok(box.Run({"--repair", "add", "carol"}));
    EXPECT_EQ(StatOf(box.Work() / "admindb").st_nlink, 1u);
}

// While root writes in a loop, someone who may write the file's folder swaps the history folder's
// name with a symbolic link to another folder, over and over (one exchange of the two names at a
// time, so that the name is always taken). Writes may fail while the link is there; nothing of any
// write may land in the other folder, and no admin of a write that succeeded is lost.
TEST(HistoryAttack, ASwappedHistoryFolderTakesNothingOfAWrite)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const fs::path history = box.Work() / kHistory, elsewhere = box.Root() / "elsewhere";
    const fs::path link = box.Work() / "link";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, link);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, history.c_str(), RENAME_EXCHANGE);
    });
    std::vector<std::string> added;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "user" + std::to_string(i);
        if (box.Run({"add", name}).exitCode == 0)
            added.push_back(name);
    }
    stop = true;
    swapper.join();
    if (fs::is_symlink(history)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, history.c_str(), RENAME_EXCHANGE), 0);
    }

    std::vector<std::string> landed;
    for (const auto& e : fs::directory_iterator(elsewhere))
        landed.push_back(e.path().filename().string());
    EXPECT_THAT(landed, testing::IsEmpty());
    const RunResult list = box.Run({"list"});
    Ok(list);
    for (const std::string& name : added)
        EXPECT_THAT(list.out, HasSubstr(name));
    EXPECT_EQ(box.Run({"check"}).exitCode, 0) << box.Run({"check"}).out;
}

// ---- The writers' turn ----

// A process of `who` that takes every lock it can get on the file, its folder and the turn file,
// and holds them until it is ended. Held() names what it got.
class LockHolder {
  public:
    LockHolder(const test_os::Identity& who, const fs::path& folder)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string got = test_os::Become(who) ? "" : "setup-failed";
            const auto lockAll = [&got](const std::string& what, int fd, short fcntlType) {
                if (fd < 0)
                    return;
                got += what + "-opened ";
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || ::flock(fd, LOCK_SH | LOCK_NB) == 0)
                    got += what + "-flock ";
                struct flock range {};
                range.l_type = fcntlType;
                range.l_whence = SEEK_SET;
                if (::fcntl(fd, F_SETLK, &range) == 0)
                    got += what + "-fcntl ";
            };
            lockAll("folder", ::open(folder.c_str(), O_RDONLY | O_DIRECTORY), F_RDLCK);
            lockAll("file", ::open((folder / "admindb").c_str(), O_RDONLY | O_NONBLOCK), F_RDLCK);
            for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR})
                lockAll("turn", ::open((folder / kTurn).c_str(), flags | O_NONBLOCK | O_NOFOLLOW),
                        flags == O_RDONLY ? F_RDLCK : F_WRLCK);
            got += "\n";
            (void)!::write(fds[1], got.data(), got.size());
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            held_ += c;
        ::close(fds[0]);
    }
    ~LockHolder()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    const std::string& Held() const { return held_; }

  private:
    pid_t pid_ = -1;
    std::string held_;
};

// ---- Attacks on the writers' turn and on the log's words ----

// A process of `who` that opens the turn file for writing at once and locks it only when told to,
// as someone who could write the folder once would keep it for later.
class KeptTurnFile {
  public:
    KeptTurnFile(const test_os::Identity& who, const fs::path& turn)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const int fd =
                test_os::Become(who) ? ::open(turn.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW) : -1;
            (void)!::write(up[1], fd >= 0 ? "o" : "-", 1);
            char c;
            if (::read(down[0], &c, 1) == 1)
                (void)!::write(up[1], fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "l" : "-", 1);
            for (;;)
                ::pause();
        }
        ::close(up[1]);
        ::close(down[0]);
        up_ = up[0];
        down_ = down[1];
        char c = 0;
        opened_ = ::read(up_, &c, 1) == 1 && c == 'o';
    }
    ~KeptTurnFile()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(up_);
        ::close(down_);
    }
    KeptTurnFile(const KeptTurnFile&) = delete;
    KeptTurnFile& operator=(const KeptTurnFile&) = delete;

    bool Opened() const { return opened_; }
    // Locks what it opened; true when it holds the lock.
    bool Lock()
    {
        char c = 0;
        return ::write(down_, "x", 1) == 1 && ::read(up_, &c, 1) == 1 && c == 'l';
    }

  private:
    pid_t pid_ = -1;
    int up_ = -1, down_ = -1;
    bool opened_ = false;
};

void NarrowFolder(const Sandbox& box, mode_t mode)
{
    ASSERT_EQ(::chmod(box.Work().c_str(), mode), 0);
}

// A writer's turn goes through while a user who may not write the folder holds every lock he can.
void RootWritesPastALockHolder(const Sandbox& box, const char* who)
{
    const LockHolder holder(People().at(who), box.Work());
    EXPECT_THAT(holder.Held(), Not(HasSubstr("turn"))) << "he cannot open the turn file at all";
    const RunResult r = box.Run({"--wait", "1", "add", "past-the-holder"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

const AttackCase kTurnAndLogAttacks[] = {
    {"a lister cannot hold writers off from the write that creates the file", 0, 0, 0600,
     [](const Sandbox& box) {
         NarrowFolder(box, 0755);
         fs::remove(box.Work() / "admindb");
         fs::remove(box.Work() / kTurn);
         Ok(box.Run({"add", "carol"})); // creates the file, and its turn file with it
         const struct stat turn = StatOf(box.Work() / kTurn);
         EXPECT_TRUE(S_ISREG(turn.st_mode));
         EXPECT_EQ(turn.st_mode & 07777, 0200u) << "write bits for those who may write the folder";
         RootWritesPastALockHolder(box, "stranger");
     }},
    {"after chmod 755 of a 0777 folder, a turn file kept open by a former writer orders nobody", 0, 0, 0600,
     [](const Sandbox& box) {
         Ok(box.Run({"add", "carol"})); // the turn file now follows the 0777 folder
         KeptTurnFile kept(People().at("stranger"), box.Work() / kTurn);
         ASSERT_TRUE(kept.Opened()) << "he could write the folder: he may open it";
         NarrowFolder(box, 0755);
         Ok(box.Run({"add", "dave"}));
         EXPECT_EQ(StatOf(box.Work() / kTurn).st_mode & 07777, 0200u);
         ASSERT_TRUE(kept.Lock()) << "a lock on what he kept open";
         RootWritesPastALockHolder(box, "stranger");
     }},
    {"after chmod 755 of a 0777 folder, a former writer locking his kept turn file holds writers off "
     "no longer than a writer would",
     0, 0, 0600,
     [](const Sandbox& box) {
         Ok(box.Run({"add", "carol"}));
         KeptTurnFile kept(People().at("stranger"), box.Work() / kTurn);
         ASSERT_TRUE(kept.Opened());
         NarrowFolder(box, 0755);
         ASSERT_TRUE(kept.Lock()) << "before any write since the chmod";
         // Two writers take over at once: one gets the fresh turn file, the other waits for him.
         RunResult other;
         std::thread second([&] { other = box.Run({"--wait", "14", "add", "erin"}); });
         const RunResult r = box.Run({"--wait", "14", "add", "dave"});
         second.join();
         EXPECT_EQ(r.exitCode, 0) << r.err;
         EXPECT_EQ(other.exitCode, 0) << other.err;
         const std::string list = box.Run({"list"}).out;
         EXPECT_THAT(list, HasSubstr(" dave "));
         EXPECT_THAT(list, HasSubstr(" erin ")) << "neither lost the other's change";
         EXPECT_EQ(StatOf(box.Work() / kTurn).st_mode & 07777, 0200u);
         RootWritesPastALockHolder(box, "stranger");
         std::set<std::string> names;
         for (const auto& e : fs::directory_iterator(box.Work()))
             names.insert(e.path().filename().string());
         EXPECT_THAT(names, Not(testing::Contains(testing::StartsWith(".admindb.tmp-")))) << "no litter";
     }},
    {"an operator's words and sudo claim forge no log line", kOwner, kAdmins, 0660,
     [](const Sandbox& box) {
         // The log as its group's writers may write it (whether a write makes it so is not this row's).
         Give(box.Work() / kHistory / "writes.log", kOwner, kAdmins, 0660);
         RunOptions claiming = As(box, People().at("operator"));
         claiming.environment = {{"SUDO_USER", "root"}, {"SUDO_UID", "0"}};
         Ok(box.Run({"add", "x\" by root", "--reason", "r\"; root with \"admindb add\"\\"}, claiming));
         const std::string log = box.Run({"log"}).out;
         EXPECT_THAT(log, HasSubstr(" " + std::to_string(kOperator) +
                                    " with \"admindb add\", reason "
                                    "\"r\\\"; root with "
                                    "\\\"admindb add\\\"\\\\\"\n"));
         EXPECT_THAT(log, HasSubstr("added    \"x\\\" by root\"\n"));
         EXPECT_THAT(log, Not(HasSubstr("via sudo"))) << "only root can have come through sudo";
     }},
};

TEST(HistoryAttack, NobodyHoldsTheTurnOrForgesTheLogWhoMayNotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    for (const AttackCase& c : kTurnAndLogAttacks)
        RunAttack(c);
}

// Someone who may not write the file holds every lock he can get while root changes it: the
// change goes through. He cannot even open the turn file.
TEST(WritersTurn, NobodyButAWriterCanMakeWritersWait)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    const struct {
        const char* name;
        test_os::Identity who;
        const char* holds; // a lock the old turn would have waited on
    } attackers[] = {
        {"a user who may only list the folder", People().at("stranger"), "folder-flock"},
        {"a reader of the file", People().at("operator"), "file-flock"},
    };
    for (const auto& attacker : attackers) {
        SCOPED_TRACE(attacker.name);
        Sandbox box;
        box.Write("admindb", FileBytes({}));
        ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        Give(box.Work() / "admindb", kOwner, kAdmins, 0640);
        Ok(box.Run({"add", "alice"})); // the first write makes the turn file
        const struct stat turn = StatOf(box.Work() / kTurn), folder = StatOf(box.Work());
        EXPECT_EQ(turn.st_uid, folder.st_uid);
        EXPECT_EQ(turn.st_gid, folder.st_gid);
        EXPECT_EQ(turn.st_mode & 07777, folder.st_mode & 0222)
            << "write bits for those who may write the folder, and no more";

        const LockHolder holder(attacker.who, box.Work());
        ASSERT_THAT(holder.Held(), HasSubstr(attacker.holds));
        EXPECT_THAT(holder.Held(), Not(HasSubstr("turn"))) << "he cannot open the turn file at all";

        const RunResult r = box.Run({"--wait", "1", "add", "bob"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(box.Run({"list"}).out, HasSubstr("bob"));
    }
}

// A writer who cannot make the turn file (a member of the file's group: he cannot give a new file
// the file's owner, so he writes in place) takes the folder's lock as his turn, and root makes the
// turn file only under that lock: with no turn file at the start of each round, the two write at
// once and neither loses the other's change.
TEST(WritersTurn, AWriterWhoCannotMakeTheTurnFileAndOneWhoCanLoseNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    Sandbox box;
    box.Write("admindb", FileBytes({}));
    const std::string program = ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_all |
                                                             fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(box.Work().c_str(), 0, kAdmins), 0);
    Give(box.Work() / "admindb", kOwner, kAdmins, 0660);
    RunOptions asRoot;
    asRoot.program = program;

    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(box.Work() / kTurn); // nobody writes between rounds
        RunResult member;
        std::thread other([&] {
            member = box.Run({"add", "m" + std::to_string(round)}, As(box, People().at("operator")));
        });
        const RunResult root = box.Run({"add", "r" + std::to_string(round)}, asRoot);
        other.join();
        ASSERT_EQ(member.exitCode, 0) << member.err;
        ASSERT_EQ(root.exitCode, 0) << root.err;
    }
    const RunResult list = box.Run({"list"});
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_THAT(list.out, HasSubstr(" m" + std::to_string(round) + " "))
            << "the member's change was lost";
        EXPECT_THAT(list.out, HasSubstr(" r" + std::to_string(round) + " ")) << "root's change was lost";
    }
    EXPECT_EQ(RecordCount(box.Read("admindb")), 2 * kRounds);
    const struct stat file = StatOf(box.Work() / "admindb");
    EXPECT_EQ(file.st_uid, kOwner);
    EXPECT_EQ(file.st_mode & 07777, 0660u);
    const struct stat turn = StatOf(box.Work() / kTurn), folder = StatOf(box.Work());
    EXPECT_EQ(turn.st_uid, 0u);
    EXPECT_EQ(turn.st_gid, kAdmins);
    EXPECT_EQ(turn.st_mode & 07777, folder.st_mode & 0222);
}

// Root makes the file (and the turn file) in a server's folder and then gives the file to the
// server's user, as a setup script does: that user takes the turn and writes.
TEST(WritersTurn, AFileGivenToAnotherUserLeavesHimTheTurn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    Sandbox box;
    ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(box.Work().c_str(), kOwner, kOwner), 0);
    box.Write("admindb", FileBytes({}));
    Ok(box.Run({"add", "alice"}));
    ASSERT_TRUE(fs::exists(box.Work() / kTurn));
    Give(box.Work() / "admindb", kOwner, kOwner, 0600);
    RunOptions asOwner = As(box, People().at("owner"));
    asOwner.environment = {{"ADMINDB_HISTORY", "off"}}; // root's history stays root's: not this test's
    const RunResult r = box.Run({"--wait", "1", "add", "bob"}, asOwner);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(box.Run({"list"}).out, HasSubstr("bob"));
}

// Something planted where the turn file goes is never opened for reading, followed, created
// through or waited on: the write is refused at once, with the reason.
TEST(WritersTurn, WhatIsNotARegularFileWhereTheTurnFileGoesIsRefused)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    const Bytes before = box.Read("admindb");
    const fs::path turn = box.Work() / kTurn;
    const fs::path elsewhere = box.Root() / "elsewhere";
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* says;
    } planted[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(turn.c_str(), 0666), 0); }, "is not a regular file"},
        {"a symbolic link to a file",
         [&] {
             testing_support::WriteBytes(elsewhere, Bytes{1, 2, 3});
             fs::create_symlink(elsewhere, turn);
         },
         "is a symbolic link"},
        {"a symbolic link to nothing", [&] { fs::create_symlink(elsewhere, turn); }, "is a symbolic link"},
        {"a folder", [&] { fs::create_directory(turn); }, "is a folder"},
    };
    for (const auto& p : planted) {
        for (const bool someoneReads : {false, true}) {
            if (someoneReads && std::string(p.name) != "a FIFO")
                continue;
            SCOPED_TRACE(std::string(p.name) + (someoneReads ? " someone reads" : ""));
            fs::remove(turn);
            fs::remove(elsewhere);
            p.plant();
            // With a reader at the other end, opening a FIFO for writing succeeds: what it is must
            // still be seen.
            const int reader = someoneReads ? ::open(turn.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            RunOptions options;
            options.timeoutSeconds = 20; // a write that waited on the FIFO would be killed
            const RunResult r = box.Run({"--wait", "1", "add", "bob"}, options);
            if (reader >= 0)
                ::close(reader);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_THAT(r.err, HasSubstr("cannot take the writers' turn for \"admindb\" (\".admindb.turn\" " +
                                         std::string(p.says)));
            EXPECT_EQ(box.Read("admindb"), before);
            EXPECT_EQ(fs::symlink_status(elsewhere).type(), std::string(p.name) == "a symbolic link to a file"
                                                                ? fs::file_type::regular
                                                                : fs::file_type::not_found);
            if (fs::exists(elsewhere)) {
                EXPECT_EQ(testing_support::ReadBytes(elsewhere), (Bytes{1, 2, 3}));
            }
        }
    }
    // Once it is a regular file again, writes go on.
    fs::remove(turn);
    Ok(box.Run({"add", "bob"}));
}

} // namespace
} // namespace history_test
