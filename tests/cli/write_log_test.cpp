// The write log through the real executable: every write says who made it, with which command, why
// and what changed; log finds the writes that touched one admin; history names who replaced each
// version; a damaged log never stops a write; the log stays within its bound; no password appears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "command_case.h"
#include "write_log_support.h"

namespace history_test {
namespace {

using testing::ElementsAre;
using Json = nlohmann::json;

const std::string kLogName = std::string(kHistory) + "/" + kWriteLog;
const std::string kAlicePassword = "pw-Alice-77", kBobPassword = "pw-Bob-88", kNewPassword = "pw-New-99";

bool Holds(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// A file of a few writes by every writing command, with reasons on some.
void WriteEverything(const Sandbox& box)
{
    Ok(box.Run({"add", "alice", "--grant", "kick", "--password-stdin", "--reason", "first admin"},
               cli_test::Input(kAlicePassword + "\n")));
    Ok(box.Run({"add", "bob", "--password-stdin"}, cli_test::Input(kBobPassword + "\n")));
    Ok(box.Run(
        {"set", "bob", "--grant", "ban", "--revoke", "kick", "--id", "B-2", "--reason", "runs the event"}));
    Ok(box.Run({"set", "bob", "--name", "robert", "--password-stdin"}, cli_test::Input(kNewPassword + "\n")));
    box.Write("state.json",
              std::string(R"({"admins": [{"name": "carol", "id": "", "permissions": ["mute"]}]})"));
    Ok(box.Run({"import", "state.json", "--keep-unlisted", "--reason", "import carol"}));
    Ok(box.Run({"remove", "alice"}));
    Ok(box.Run({"undo", "--reason", "alice stays"}));
    Ok(box.Run({"restore", "@3"}));
}

TEST(WriteLog, EveryWriteIsLoggedWithWhoWhatAndWhyNewestFirst)
{
    Sandbox box;
    WriteEverything(box);
    const Json log = LogJson(box);
    ASSERT_TRUE(log.is_object());
    EXPECT_THAT(Commands(log),
                ElementsAre("admindb restore", "admindb undo", "admindb remove", "admindb import",
                            "admindb set", "admindb set", "admindb add", "admindb add"));
    EXPECT_TRUE(log["problems"].empty());
    const Json& entries = log["entries"];
    for (const Json& e : entries) {
        EXPECT_FALSE(e["user"].get<std::string>().empty());
        EXPECT_THAT(e["time"].get<std::string>(), testing::EndsWith(" UTC"));
    }

    // The write that made the file replaced nothing, so it kept no version.
    const Json& created = entries[7];
    EXPECT_EQ(created["reason"], "first admin");
    EXPECT_TRUE(created["version"].is_null());
    EXPECT_EQ(created["added"], Json::array({"alice"}));

    const Json& granted = entries[5];
    EXPECT_EQ(granted["reason"], "runs the event");
    ASSERT_EQ(granted["changed"].size(), 1u);
    EXPECT_EQ(granted["changed"][0]["name"], "bob");
    EXPECT_EQ(granted["changed"][0]["granted"], Json::array({"ban"}));
    EXPECT_EQ(granted["changed"][0]["id"], Json({{"before", ""}, {"after", "B-2"}}));
    EXPECT_FALSE(granted["version"].is_null());

    const Json& renamed = entries[4]["changed"][0];
    EXPECT_EQ(renamed["name"], "robert");
    EXPECT_EQ(renamed["was"], "bob");
    EXPECT_EQ(renamed["password_changed"], true);
    EXPECT_TRUE(entries[4]["reason"].is_null());

    EXPECT_EQ(entries[3]["added"], Json::array({"carol"}));
    EXPECT_EQ(entries[3]["reason"], "import carol");
    EXPECT_EQ(entries[2]["removed"], Json::array({"alice"}));
    EXPECT_EQ(entries[1]["added"], Json::array({"alice"})) << "the undo brought alice back";
    EXPECT_EQ(entries[1]["reason"], "alice stays");

    // Never a password: not in the log file, not in log, log --json, history or history --json.
    std::vector<std::string> shown{box.ReadText(kLogName)};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"log"}, {"log", "--json"}, {"log", "robert"}, {"history"}, {"history", "--json"}}) {
        const RunResult r = box.Run(args);
        Ok(r);
        shown.push_back(r.out + r.err);
    }
    for (const std::string& text : shown) {
        for (const std::string& password : {kAlicePassword, kBobPassword, kNewPassword})
            EXPECT_FALSE(Holds(text, password)) << password << " in:\n" << text;
    }
}

TEST(WriteLog, LogOfAnAdminListsOnlyTheWritesThatTouchedItRenamesIncluded)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    Ok(box.Run({"set", "bob", "--grant", "ban", "--reason", "who granted ban to bob"}));
    Ok(box.Run({"set", "alice", "--grant", "kick"}));
    Ok(box.Run({"set", "bob", "--name", "robert"}));
    Ok(box.Run({"add", "bob"})); // another bob

    EXPECT_THAT(Commands(LogJson(box, {"bob"})),
                ElementsAre("admindb add", "admindb set", "admindb set", "admindb add"));
    EXPECT_THAT(Commands(LogJson(box, {"robert"})), ElementsAre("admindb set"));
    EXPECT_THAT(Commands(LogJson(box, {"alice"})), ElementsAre("admindb set", "admindb add"));
    EXPECT_TRUE(LogJson(box, {"nobody"})["entries"].empty());

    const RunResult text = box.Run({"log", "bob"});
    Ok(text);
    EXPECT_THAT(
        text.out,
        HasSubstr("reason \"who granted ban to bob\"\n    changed  \"bob\": permissions granted ban"));
    EXPECT_THAT(text.out, HasSubstr("changed  \"robert\": name \"bob\" -> \"robert\""));
    EXPECT_THAT(text.out, Not(HasSubstr("kick")));
    EXPECT_THAT(box.Run({"log", "nobody"}).out,
                HasSubstr("no logged write touched an admin named \"nobody\""));
}

// The text log gives each change of an admin a line of its own, a changed password included, and a
// write that changed only the password says so rather than "no change".
TEST(WriteLog, TheTextLogSaysEveryChangeOfAnAdmin)
{
    Sandbox box;
    Ok(box.Run({"add", "bob", "--grant", "kick"}));
    Ok(box.Run({"set", "bob", "--name", "robert", "--id", "B-2", "--grant", "ban", "--revoke", "kick",
                "--password-stdin"},
               cli_test::Input(kNewPassword + "\n")));
    Ok(box.Run({"set", "robert", "--password-stdin", "--reason", "new password"},
               cli_test::Input(kBobPassword + "\n")));

    const std::string everything = "    changed  \"robert\": name \"bob\" -> \"robert\"\n"
                                   "    changed  \"robert\": id \"\" -> \"B-2\"\n"
                                   "    changed  \"robert\": permissions granted ban; revoked kick\n"
                                   "    changed  \"robert\": password changed\n";
    const std::string passwordOnly = "reason \"new password\"\n    changed  \"robert\": password changed\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"log"}, {"log", "robert"}}) {
        const RunResult r = box.Run(args);
        Ok(r);
        EXPECT_THAT(r.out, HasSubstr(everything)) << testing::PrintToString(args);
        EXPECT_THAT(r.out, HasSubstr(passwordOnly)) << testing::PrintToString(args);
        EXPECT_THAT(r.out, Not(HasSubstr("no change to the list")));
        EXPECT_FALSE(Holds(r.out, kNewPassword) || Holds(r.out, kBobPassword));
    }
}

// Names are stored as Windows-1252 bytes: every byte value comes back from the log as it was, and
// a name with control characters reaches the terminal only escaped.
TEST(WriteLog, StoredNamesComeBackExactlyAndNothingRawReachesTheTerminal)
{
    Sandbox box;
    const std::string odd = "\x81\xE9\x80-\x1B[31m"; // unassigned, é, €, and an escape sequence
    box.Write("admindb", testing_support::FileBytes({{"plain", "", "", {}}}));
    Ok(box.Run({"set", "plain", "--name", "\xC2\x81\xC3\xA9\xE2\x82\xAC-\x1B[31m"}));
    const Bytes file = box.Read("admindb");
    ASSERT_EQ(std::string(file.begin() + 4, file.begin() + 4 + static_cast<long>(odd.size())), odd);

    const Json log = LogJson(box, {"\xC2\x81\xC3\xA9\xE2\x82\xAC-\x1B[31m"});
    ASSERT_EQ(log["entries"].size(), 1u);
    EXPECT_EQ(log["entries"][0]["changed"][0]["name"], "\xC2\x81\xC3\xA9\xE2\x82\xAC-\x1B[31m");
    EXPECT_EQ(log["entries"][0]["changed"][0]["was"], "plain");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"log"}, {"log", "--json"}, {"history"}}) {
        const RunResult r = box.Run(args);
        EXPECT_EQ(cli_test::UnsafeForTerminal(r.out), "") << testing::PrintToString(args);
        EXPECT_EQ(cli_test::UnsafeForTerminal(r.err), "") << testing::PrintToString(args);
    }
}

// A reason holding characters that hide or reorder text (U+061C, U+FEFF, U+202E) shows them
// escaped wherever it is shown, the log file itself included, and log --json gives it back whole.
TEST(WriteLog, AReasonNeverReachesAReaderWithItsHiddenCharactersRaw)
{
    Sandbox box;
    const std::string reason = "a\xD8\x9C"
                               "b\xEF\xBB\xBF"
                               "c\xE2\x80\xAE"
                               "d";
    Ok(box.Run({"add", "alice", "--reason", reason}));
    Ok(box.Run({"add", "bob"}));
    EXPECT_EQ(LogJson(box)["entries"][1]["reason"], reason);

    std::vector<std::string> shown{box.ReadText(kLogName)};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"log"}, {"log", "--json"}, {"history"}, {"history", "--json"}}) {
        const RunResult r = box.Run(args);
        Ok(r);
        shown.push_back(r.out + r.err);
    }
    for (const std::string& text : shown) {
        for (const char* raw : {"\xD8\x9C", "\xEF\xBB\xBF", "\xE2\x80\xAE"})
            EXPECT_FALSE(Holds(text, raw)) << text;
    }
    EXPECT_THAT(shown[1], HasSubstr(R"(reason "a\u061Cb\uFEFFc\u202Ed")"));
    EXPECT_THAT(shown[2], HasSubstr(R"("reason": "a\u061cb\ufeffc\u202ed")"));
}

TEST(WriteLog, HistoryNamesWhoReplacedEachVersionAndWhy)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob", "--reason", "new moderator"}));
    Ok(box.Run({"remove", "alice"}));

    const RunResult text = box.Run({"history"});
    Ok(text);
    EXPECT_THAT(text.out, HasSubstr("then added \"bob\" by "));
    EXPECT_THAT(text.out, HasSubstr("with \"admindb add\", reason \"new moderator\"\n"));
    EXPECT_THAT(text.out, HasSubstr("with \"admindb remove\"\n"));

    const Json history = Json::parse(box.Run({"history", "--json"}).out, nullptr, false);
    ASSERT_TRUE(history.is_object());
    const Json& versions = history["versions"];
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["replaced_by"]["command"], "admindb remove");
    EXPECT_TRUE(versions[0]["replaced_by"]["reason"].is_null());
    EXPECT_EQ(versions[1]["replaced_by"]["command"], "admindb add");
    EXPECT_EQ(versions[1]["replaced_by"]["reason"], "new moderator");
}

// Whatever a log holds besides entries (lines cut short, garbage, a line nested a million deep) is
// skipped and said; the next write still succeeds and its entry is whole, never glued to a cut line.
TEST(WriteLog, ADamagedLogNeverStopsAWriteAndIsReported)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    const std::string entry = box.ReadText(kLogName);
    const std::string cut = entry.substr(0, entry.size() / 2);
    box.Write(kLogName, entry + "garbage\n\n" + std::string(200000, '[') + "\n{\"time\": 3}\n" + cut);

    const RunResult r = box.Run({"add", "bob", "--reason", "after the damage"});
    Ok(r);
    EXPECT_THAT(box.Run({"list"}).out, HasSubstr("bob"));

    const Json log = LogJson(box);
    EXPECT_THAT(Commands(log), ElementsAre("admindb add", "admindb add"));
    EXPECT_EQ(log["entries"][0]["reason"], "after the damage");
    ASSERT_EQ(log["problems"].size(), 1u);
    EXPECT_THAT(log["problems"][0].get<std::string>(), HasSubstr("4 lines that are no entry"));
    const RunResult text = box.Run({"log"});
    EXPECT_THAT(text.err, HasSubstr("4 lines that are no entry (the first is line 2)"));

    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 0) << "the file itself is sound";
    EXPECT_THAT(check.out, HasSubstr("is damaged: 4 lines are no entry"));
}

// A line is read only while it has an entry's shape: no object has more keys than an entry has, and
// no list more items than a file has admins (any writer of the log could make one of 100,000 keys,
// which reading key by key would take minutes over). The largest a write makes is read.
TEST(WriteLog, ALineLargerThanAnyEntryIsNoEntry)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    const std::string entry = box.ReadText(kLogName);
    const std::string head = entry.substr(0, entry.find("\"changed\":[") + 11);
    const auto changes = [&](int count) {
        std::string line = head;
        for (int i = 0; i < count; ++i)
            line += std::string(i == 0 ? "" : ",") + "{\"name\":\"a" + std::to_string(i) + "\"}";
        return line + "]}\n";
    };
    std::string manyKeys = head + "]";
    for (int i = 0; i < 100000; ++i)
        manyKeys += ",\"k" + std::to_string(i) + "\":0";
    manyKeys += "}\n";
    box.Write(kLogName, entry + manyKeys + changes(1001) + changes(1000));

    const Json log = LogJson(box);
    ASSERT_EQ(log["entries"].size(), 2u);
    EXPECT_EQ(log["entries"][0]["changed"].size(), 1000u) << "as many as a file has admins";
    ASSERT_EQ(log["problems"].size(), 1u);
    EXPECT_THAT(log["problems"][0].get<std::string>(),
                HasSubstr("2 lines that are no entry (the first is line 2)"));
}

// A log rewrite killed before its copy took the log's place leaves the copy; the next write removes
// it, also one that keeps no version.
TEST(WriteLog, AKilledRewritesCopyIsRemovedWithHistoryOff)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    box.Write(std::string(kHistory) + "/.tmp-writes.log-killed", box.ReadText(kLogName));
    RunOptions off;
    off.environment = {{"ADMINDB_HISTORY", "off"}};
    Ok(box.Run({"add", "bob"}, off));
    EXPECT_FALSE(fs::exists(box.Work() / kHistory / ".tmp-writes.log-killed"));
    EXPECT_THAT(Commands(LogJson(box)), ElementsAre("admindb add", "admindb add")) << "still logged";
}

// A single line that is no entry is said as well, by the line it is on.
TEST(WriteLog, ASingleDamagedLineIsReported)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    box.Write(kLogName, box.ReadText(kLogName) + "{\"time\": 3}\n");
    Ok(box.Run({"add", "bob"}));

    const RunResult text = box.Run({"log"});
    EXPECT_THAT(text.err, HasSubstr("has 1 line that is no entry (the first is line 2)"));
    EXPECT_THAT(text.out, HasSubstr("\"bob\""));
    const Json log = LogJson(box);
    EXPECT_EQ(log["entries"].size(), 2u);
    EXPECT_EQ(log["problems"].size(), 1u);

    const RunResult check = box.Run({"check"});
    EXPECT_EQ(check.exitCode, 0) << "the file itself is sound";
    EXPECT_THAT(check.out, HasSubstr("is damaged: 1 line is no entry, the first at line 2"));
}

// Past its bound the log is rewritten with its newest entries, in one step and with no temporary
// file left; a reader never reads more than its own bound.
TEST(WriteLog, ALogPastItsBoundKeepsItsNewestEntries)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    std::string line = box.ReadText(kLogName);
    std::string big;
    int written = 0;
    while (big.size() < (4u << 20) - 150) { // the next entry passes 4 MiB
        std::string numbered = line;
        numbered.replace(numbered.find("\"alice\""), 7, "\"a" + std::to_string(written++) + "\"");
        big += numbered;
    }
    box.Write(kLogName, big);
    Ok(box.Run({"add", "bob"}));
    const auto size = fs::file_size(LogPath(box));
    EXPECT_LE(size, 2u << 20);
    EXPECT_GT(size, 1u << 20);
    Ok(box.Run({"add", "carol"}));
    EXPECT_GT(fs::file_size(LogPath(box)), size) << "appended to again";
    const Json log = LogJson(box);
    EXPECT_TRUE(log["problems"].empty()) << log["problems"];
    const Json& entries = log["entries"];
    ASSERT_GT(entries.size(), 2u);
    EXPECT_EQ(entries[0]["added"], Json::array({"carol"}));
    EXPECT_EQ(entries[1]["added"], Json::array({"bob"}));
    EXPECT_EQ(entries[2]["added"], Json::array({"a" + std::to_string(written - 1)})) << "the newest are kept";
    for (const auto& e : fs::directory_iterator(box.Work() / kHistory))
        EXPECT_THAT(e.path().filename().string(), Not(testing::StartsWith(".tmp")))
            << "no temporary file left";

    // A log made larger than any writer makes it is read only as far as its newest 4 MiB.
    std::string huge = big + big + big;
    box.Write(kLogName, huge);
    const Json read = LogJson(box);
    ASSERT_EQ(read["problems"].size(), 1u);
    EXPECT_THAT(read["problems"][0].get<std::string>(), HasSubstr("only its newest entries were read"));
}

} // namespace
} // namespace history_test
