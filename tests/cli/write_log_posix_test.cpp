// The write log where only a POSIX system sets the scene: other users writing in turn, sudo, the
// file's owner, group and mode, a symbolic link, a FIFO or a folder in the log's place, and the
// system log on a socket of the test's own.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "sandbox_posix.h"
#include "system_log_posix.h"
#include "write_log_support.h"

namespace history_test {
namespace {

using cli_test::RunningAs;
using cli_test::ShareWithOtherUsers;
using testing::ElementsAre;
using Json = nlohmann::json;

// Ids no account on the machine has, so that a writer is named by its number.
const uid_t kOwner = test_os::SpareId(0), kOperator = test_os::SpareId(1);
const gid_t kAdmins = test_os::SpareId(2);

// Two users who may both write the file write in turn, and root through sudo: each is named. Sudo's
// variables are anyone's to set, so who ran sudo is named only when the writer really is root and
// they name one account, its name with its id; any other claim is left out.
TEST(WriteLogPosix, EachWriterIsNamedAndOnlyARealSudoIsRecorded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    const struct passwd* account = ::getpwnam("nobody");
    if (!account)
        GTEST_SKIP() << "needs an account to have run sudo";
    const std::string sudoName = account->pw_name, sudoId = std::to_string(account->pw_uid);
    Sandbox box;
    box.Write("admindb", testing_support::NumberedFileBytes(2));
    const fs::path file = box.Work() / "admindb";
    ASSERT_EQ(::chown(file.c_str(), kOwner, kAdmins), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    const std::string program = ShareWithOtherUsers(box, fs::perms::all);
    const test_os::Identity ownerId{kOwner, kOwner, {kAdmins}}, operatorId{kOperator, kOperator, {kAdmins}};
    const struct {
        const char* name;
        std::optional<test_os::Identity> who; // nothing: root
        std::string sudoUser, sudoUid;
        std::string user;               // as the log names the writer
        std::optional<std::string> via; // who ran sudo, as the log names him
    } writes[] = {
        {"the owner", ownerId, "", "", std::to_string(kOwner), {}},
        {"an operator who claims sudo", operatorId, sudoName, sudoId, std::to_string(kOperator), {}},
        {"root through sudo", {}, sudoName, sudoId, "root", sudoName},
        {"root claiming nobody's account", {}, "carol", "4000", "root", {}},
        {"root claiming a name with another id", {}, sudoName, "0", "root", {}},
        {"root claiming a name without an id", {}, sudoName, "", "root", {}},
        {"root claiming a name with a quote", {}, "nobody\" (root", sudoId, "root", {}},
    };
    for (const auto& w : writes) {
        RunOptions options;
        options.program = program;
        if (w.who)
            options.inChild = RunningAs(*w.who);
        options.environment = {{"SUDO_USER", w.sudoUser}, {"SUDO_UID", w.sudoUid}};
        Ok(box.Run({"set", "#1", "--id", std::to_string(&w - writes)}, options));
    }

    RunOptions reader;
    reader.program = program;
    reader.inChild = RunningAs(ownerId);
    const Json log = LogJson(box, {}, reader);
    const Json& entries = log["entries"];
    ASSERT_EQ(entries.size(), std::size(writes)) << log;
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        const auto& w = writes[std::size(writes) - 1 - i]; // newest first
        SCOPED_TRACE(w.name);
        EXPECT_EQ(entries[i]["user"], w.user) << "no name in the user database: the number";
        if (w.via) {
            EXPECT_EQ(entries[i]["sudo_user"], *w.via);
        } else {
            EXPECT_TRUE(entries[i]["sudo_user"].is_null()) << entries[i]["sudo_user"];
        }
    }
    const std::string text = box.Run({"log"}).out;
    EXPECT_THAT(text, HasSubstr("root (via sudo by " + sudoName + ") with \"admindb set\""));
    EXPECT_EQ(text.find("(via sudo"), text.rfind("(via sudo")) << text;
}

// The log names the admins: it is never more readable than the file, whoever made it first.
TEST(WriteLogPosix, TheLogIsNeverMoreReadableThanTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const struct {
        mode_t file;
        mode_t logBefore; // 0: no log yet
        mode_t logAfter;
    } cases[] = {
        {0600, 0, 0600},    {0640, 0, 0640},
        {0644, 0, 0644},    {0600, 0644, 0600}, // made wider by hand: closed by the next write
        {0640, 0666, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "file 0" << c.file << ", log 0" << c.logBefore);
        Sandbox box;
        box.Write("admindb", testing_support::NumberedFileBytes(2));
        const fs::path file = box.Work() / "admindb";
        ASSERT_EQ(::chown(file.c_str(), kOwner, kAdmins), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
        if (c.logBefore) {
            Ok(box.Run({"add", "first"}));
            ASSERT_EQ(::chmod(LogPath(box).c_str(), c.logBefore), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
            EXPECT_THAT(box.Run({"check"}).out, HasSubstr("writes.log\" is more readable than the file"));
        }
        Ok(box.Run({"add", "carol"}));
        struct stat st {};
        ASSERT_EQ(::lstat(LogPath(box).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.logAfter);
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(st.st_gid, kAdmins);
        EXPECT_THAT(box.Run({"check"}).out, Not(HasSubstr("write log")));
    }
}

// Something else in the log's place (a link to another file, a FIFO, a folder) is never followed,
// never waited on and never written; the write still succeeds, says once that it is not logged,
// and check names it. A log with a second name (a hard link someone made to keep what it gets) is
// a regular file, and still gets nothing.
TEST(WriteLogPosix, AHostileLogIsNeverFollowedAndNeverStopsAWrite)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& log, const fs::path& elsewhere)> plant;
        const char* writeSays;
        const char* readSays; // what check and log say of it; nothing: they read it as it is
    } cases[] = {
        {"a symbolic link to another file",
         [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere, log); },
         "symbolic link", "is not a regular file"},
        {"a FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "not a regular file", "is not a regular file"},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); },
         "not a regular file", "is not a regular file"},
        {"a second hard link",
         [](const fs::path& log, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, log); },
         "it has another name (a hard link)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Ok(box.Run({"add", "alice"}));
        fs::remove(LogPath(box));
        const fs::path elsewhere = box.Root() / "elsewhere";
        testing_support::WriteBytes(elsewhere, Bytes{'k', 'e', 'e', 'p', '\n'});
        c.plant(LogPath(box), elsewhere);

        RunOptions options;
        options.timeoutSeconds = 20; // a write that waited on the FIFO would be killed
        const RunResult r = box.Run({"add", "bob"}, options);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(box.Run({"list"}).out, HasSubstr("bob"));
        EXPECT_THAT(r.err, HasSubstr("warning: the write is not in the write log"));
        EXPECT_THAT(r.err, HasSubstr(c.writeSays));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(testing_support::ReadBytes(elsewhere), (Bytes{'k', 'e', 'e', 'p', '\n'}));

        const RunResult check = box.Run({"check"}, options);
        const RunResult log = box.Run({"log"}, options);
        EXPECT_FALSE(log.timedOut);
        EXPECT_EQ(log.exitCode, 0);
        if (c.readSays) {
            EXPECT_THAT(check.out, HasSubstr(std::string("writes.log\" ") + c.readSays));
            EXPECT_THAT(log.err, HasSubstr(c.readSays));
        }
    }
}

// What a write sends to the system log, heard on a socket of the test's own that only its admindb
// sees as /dev/log.
TEST(WriteLogPosix, EachWriteGoesToTheSystemLogWithoutItsPassword)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a /dev/log of the test's own";
    Sandbox box;
    const test_os::PrivateSystemLog systemLog(box.Root());
    if (!systemLog.Usable())
        GTEST_SKIP() << "no mount namespace of the test's own here";
    // Where nothing listens, the write is not troubled by it.
    RunOptions unheard;
    unheard.inChild = systemLog.InChild(false);
    Ok(box.Run({"add", "alice"}, unheard));

    const std::string password = "pw-Syslog-42";
    RunOptions heard = cli_test::Input(password + "\n");
    heard.inChild = systemLog.InChild();
    Ok(box.Run({"add", "bob", "--grant", "kick", "--password-stdin", "--reason", "new moderator"}, heard));
    heard.input = "";
    Ok(box.Run({"add", "eve\x1B[2J"}, heard));
    heard.input = password + "-2\n";
    Ok(box.Run({"set", "bob", "--password-stdin"}, heard));
    // Words that would end a quoted text early, and a sudo that did not happen: nothing is forged.
    heard.input = "";
    heard.environment = {{"SUDO_USER", "carol"}, {"SUDO_UID", "4000"}};
    Ok(box.Run({"add", "x\" by alice", "--reason", "ok\"; reason \"\\"}, heard));
    const std::string messages = systemLog.Messages();
    EXPECT_THAT(messages, HasSubstr("admindb["));
    EXPECT_THAT(messages, HasSubstr("root wrote \"" + (box.Work() / "admindb").string() +
                                    "\" with admindb add: "
                                    "added \"bob\""));
    EXPECT_THAT(messages, HasSubstr("changed \"bob\": password changed"));
    EXPECT_THAT(messages, HasSubstr("reason \"new moderator\""));
    EXPECT_THAT(messages, HasSubstr("added \"eve\\x1B[2J\""));
    EXPECT_THAT(messages, Not(HasSubstr("\x1B")));
    EXPECT_THAT(messages, Not(HasSubstr(password)));
    EXPECT_THAT(messages, HasSubstr("root wrote \"" + (box.Work() / "admindb").string() +
                                    "\" with admindb add: added \"x\\\" by alice\"; "
                                    "reason \"ok\\\"; reason \\\"\\\\\"\n"));
    EXPECT_THAT(messages, Not(HasSubstr("carol")));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 4) << messages;
}

} // namespace
} // namespace history_test
