// The kept history of "admindb", through the real executable: every write keeps the file it
// replaces, bounded and private; history, diff, --at, restore and undo read and bring back exactly
// what was kept; whatever else is found in the history folder is never followed nor printed raw.
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "history_support.h"
#include "sandbox.h"

namespace history_test {
namespace {

// A run with ADMINDB_HISTORY set to value.
RunOptions HistoryVariable(const char* value)
{
    RunOptions options;
    options.environment = {{"ADMINDB_HISTORY", value}};
    return options;
}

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
    Ok(box.Run({"add", "one-more"}, HistoryVariable("2")));
    EXPECT_EQ(Versions(box).size(), 2u);
}

// Off, no version is kept; the history folder still holds the write log, which every write adds to.
TEST(History, OffKeepsNothingAndLeavesWhatWasKept)
{
    Sandbox box;
    for (const char* value : {"off", "0"}) {
        Ok(box.Run({"add", std::string("a") + value}, HistoryVariable(value)));
        Ok(box.Run({"add", std::string("b") + value}, HistoryVariable(value)));
        EXPECT_TRUE(Versions(box).empty()) << value;
    }
    Ok(box.Run({"--keep-versions", "off", "add", "c"}));
    EXPECT_TRUE(Versions(box).empty());
    EXPECT_THAT(box.Run({"log", "c"}).out, HasSubstr("admindb add"));
    Ok(box.Run({"add", "d"}));
    ASSERT_EQ(Versions(box).size(), 1u);
    Ok(box.Run({"--keep-versions", "0", "add", "e"}));
    EXPECT_EQ(Versions(box).size(), 1u) << "turning history off does not delete it";

    // A setting that cannot be understood is said, and the default applies.
    const RunResult r = box.Run({"add", "f"}, HistoryVariable("lots"));
    Ok(r);
    EXPECT_THAT(r.err, HasSubstr("ADMINDB_HISTORY"));
    EXPECT_EQ(Versions(box).size(), 2u);
    EXPECT_EQ(box.Run({"--keep-versions", "lots", "list"}, HistoryVariable("lots")).exitCode, 2);
}

// One reading of the setting for every writer (the editor's test holds its side): what a person
// writes by hand is understood, the documented maximum included, and anything else is said while
// the default applies.
TEST(History, TheSettingIsUnderstoodAsAPersonWritesIt)
{
    const struct {
        const char* value;
        bool keeps;
        bool warned;
    } cases[] = {
        {"off", false, false}, {"OFF", false, false}, {"Off", false, false},   {" off ", false, false},
        {"\t0", false, false}, {"0", false, false},   {"000", false, false},   {"1", true, false},
        {" 2 ", true, false},  {"0002", true, false}, {"100000", true, false}, {"", true, false},
        {"lots", true, true},  {"-1", true, true},    {"100001", true, true},  {"1e3", true, true},
        {"on", true, true},    {"off1", true, true},  {"0x10", true, true},    {"9999999", true, true},
        {"o f f", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ADMINDB_HISTORY=\"") + c.value + "\"");
        Sandbox box;
        Ok(box.Run({"add", "first"})); // replaces nothing
        const RunResult r = box.Run({"add", "alice"}, HistoryVariable(c.value));
        Ok(r);
        EXPECT_EQ(r.err.find("ADMINDB_HISTORY") != std::string::npos, c.warned) << r.err;
        EXPECT_EQ(Versions(box).size(), c.keeps ? 1u : 0u);
    }

    // The same words on the command line, and the maximum as a version number: understood, there
    // is just no such version.
    Sandbox box;
    Ok(box.Run({"--keep-versions", "100000", "add", "alice"}));
    Ok(box.Run({"--keep-versions", " OFF ", "add", "bob"}));
    EXPECT_TRUE(Versions(box).empty());
    EXPECT_EQ(box.Run({"--keep-versions", "100001", "list"}).exitCode, 2);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"restore", "@100000"}, {"diff", "@100000"}, {"list", "--at", "@100000"}}) {
        const RunResult r = box.Run(args);
        EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(args) << r.err;
        EXPECT_THAT(r.err, HasSubstr("there is no version @100000"));
    }
}

// A restore to what the file already is writes nothing, keeps nothing, and says so rather than
// offering an undo that would go nowhere.
TEST(History, ARestoreThatChangesNothingSaysSoAndKeepsNothing)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    Ok(box.Run({"remove", "bob"})); // the file is @2 again
    const Bytes current = box.Read("admindb");
    const std::vector<fs::path> kept = Versions(box);
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(testing_support::ReadBytes(kept.front()), current);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"restore", "@2"}, {"restore", "@2", "--dry-run"}}) {
        const RunResult r = box.Run(args);
        Ok(r);
        EXPECT_THAT(r.out, HasSubstr("nothing to restore: the file already is @2"));
        EXPECT_THAT(r.out, Not(HasSubstr("undo")));
        EXPECT_EQ(box.Read("admindb"), current);
        EXPECT_EQ(Versions(box), kept);
    }

    // A restore that replaces nothing (the file was removed) keeps nothing to go back to either.
    fs::remove(box.Work() / "admindb");
    const RunResult r = box.Run({"restore", "@1"});
    Ok(r);
    EXPECT_THAT(r.out, HasSubstr("restored @1"));
    EXPECT_THAT(r.out, Not(HasSubstr("undo")));
    EXPECT_EQ(box.Read("admindb"), testing_support::ReadBytes(kept.back()));
    EXPECT_EQ(Versions(box), kept);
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

// Going back and forth between a damaged version and a whole one: each damaged file is kept in the
// history, and nothing piles up beside the file.
TEST(History, UndoBetweenDamagedVersionsLeavesNoCopiesBeside)
{
    Sandbox box;
    Bytes damaged = testing_support::NumberedFileBytes(2);
    damaged.resize(damaged.size() - 10);
    box.Write("admindb", damaged);
    const RunResult first = box.Run({"--repair", "add", "alice"});
    Ok(first);
    EXPECT_THAT(first.out, HasSubstr("kept the damaged file"));
    const std::set<std::string> files = box.Files();
    const Bytes whole = box.Read("admindb");

    Ok(box.Run({"restore", "@1"}));
    EXPECT_EQ(box.Read("admindb"), damaged);
    for (int i = 0; i < 4; ++i) {
        const RunResult undo = box.Run({"undo"});
        Ok(undo);
        EXPECT_THAT(undo.out, Not(HasSubstr("kept the damaged file")));
        EXPECT_EQ(box.Read("admindb"), i % 2 == 0 ? whole : damaged);
    }
    EXPECT_EQ(box.Files(), files);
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

// Versions kept within one second are told apart and ordered by their sequence numbers, which go
// on from the highest kept whatever the times say: a version from a clock that ran ahead is older
// by its number, however late its time.
TEST(History, VersionsKeptInTheSameSecondAreNumberedInTheOrderOfTheWrites)
{
    Sandbox box;
    Ok(box.Run({"add", "first"})); // replaces nothing
    fs::create_directory(box.Work() / kHistory);
    const char* const ahead = "20991231-235959-00000003";
    testing_support::WriteBytes(box.Work() / kHistory / ahead, testing_support::FileBytes({}));
    constexpr int writes = 4;
    for (int i = 0; i < writes; ++i)
        Ok(box.Run({"add", "admin" + std::to_string(i)}));

    std::vector<fs::path> kept = Versions(box);
    ASSERT_EQ(kept.size(), 1u + writes);
    ASSERT_EQ(kept.back().filename().string(), ahead) << "it sorts last by its time";
    kept.pop_back();
    int sameSecond = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string name = kept[i].filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(name.substr(15), "-0000000" + std::to_string(4 + i)) << "one above the highest kept";
        EXPECT_EQ(RecordCount(testing_support::ReadBytes(kept[i])), static_cast<int>(i) + 1);
        if (i > 0 && name.substr(0, 15) == kept[i - 1].filename().string().substr(0, 15))
            ++sameSecond;
    }
    EXPECT_GT(sameSecond, 0) << "the writes were meant to fall in one second";

    // Newest first by number: the version from the clock that ran ahead comes last.
    const RunResult history = box.Run({"history"});
    Ok(history);
    const std::size_t newest = history.out.find("@1 "), oldest = history.out.find("@5 ");
    ASSERT_NE(oldest, std::string::npos) << history.out;
    EXPECT_NE(history.out.find("2099-12-31", oldest), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("2099-12-31"), history.out.find("2099-12-31", oldest)) << history.out;
    EXPECT_LT(newest, oldest);
    const RunResult at1 = box.Run({"list", "--at", "@1"});
    EXPECT_THAT(at1.out, HasSubstr("admin2"));
    EXPECT_THAT(at1.out, Not(HasSubstr("admin3")));
}

// A copy that a writer killed half-way left in the history folder is told by check and removed by
// the next write; anything else under such a name is left for a person to look at.
TEST(History, CopiesLeftByAKilledWriterAreReportedAndRemovedByTheNextWrite)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const std::string stray = std::string(kHistory) + "/.tmp-Ab12Cd";
    box.Write(stray, testing_support::FileBytes({{"mallory", "", "half-copied", {}}}));
    fs::create_directory(box.Work() / kHistory / ".tmp-folder");

    const RunResult check = box.Run({"check"});
    EXPECT_THAT(check.out,
                HasSubstr(".tmp-Ab12Cd\", a copy an interrupted write left (the next write removes it)"))
        << check.out;
    const RunResult history = box.Run({"history"});
    Ok(history);
    EXPECT_THAT(history.out, Not(HasSubstr("@2 "))) << "never a version";
    EXPECT_THAT(history.out, Not(HasSubstr("mallory")));

    Ok(box.Run({"add", "carol"}));
    EXPECT_FALSE(box.Exists(stray));
    EXPECT_TRUE(fs::is_directory(box.Work() / kHistory / ".tmp-folder")) << "only a copy is removed";
    EXPECT_EQ(Versions(box).size(), 2u);
    EXPECT_THAT(box.Run({"check"}).out, Not(HasSubstr(".tmp-Ab12Cd")));
}

// A kept version is never the file to change: a --file into the history folder is refused at once,
// whichever way the path gets there, and nothing in the history changes.
TEST(History, AFileInsideTheHistoryFolderIsNeverWritten)
{
    Sandbox box;
    Ok(box.Run({"add", "alice"}));
    Ok(box.Run({"add", "bob"}));
    const std::vector<fs::path> versions = Versions(box);
    ASSERT_EQ(versions.size(), 1u);
    const std::string name = versions[0].filename().string();
    const Bytes kept = testing_support::ReadBytes(versions[0]);
    for (const std::string& path : {std::string(kHistory) + "/" + name, std::string(kHistory) + "/new",
                                    "./" + std::string(kHistory) + "/../" + kHistory + "/" + name}) {
        SCOPED_TRACE(path);
        const RunResult r = box.Run({"--file", path, "add", "carol"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_THAT(r.err, HasSubstr("is in a history folder"));
        EXPECT_EQ(Versions(box), versions);
        EXPECT_EQ(testing_support::ReadBytes(versions[0]), kept);
        EXPECT_FALSE(fs::exists(box.Work() / kHistory / kHistory));
    }
    EXPECT_THAT(box.Run({"--file", std::string(kHistory) + "/" + name, "list"}).out, HasSubstr("alice"))
        << "reading a version by its path stays possible";
}

// The documented maximum is a value like any other, for the setting and for a version reference;
// one past it is not.
TEST(History, TheDocumentedMaximumIsAccepted)
{
    Sandbox box;
    const RunResult kept = box.Run({"add", "alice"}, HistoryVariable("100000"));
    Ok(kept);
    EXPECT_THAT(kept.err, Not(HasSubstr("ADMINDB_HISTORY")));
    EXPECT_THAT(box.Run({"add", "bob"}, HistoryVariable("100001")).err, HasSubstr("ADMINDB_HISTORY must be"));
    Ok(box.Run({"--keep-versions", "100000", "add", "carol"}));
    EXPECT_EQ(box.Run({"--keep-versions", "100001", "add", "dave"}).exitCode, 2);

    const RunResult far = box.Run({"restore", "@100000"});
    EXPECT_EQ(far.exitCode, 1) << "a version that is not there, not a usage error: " << far.err;
    EXPECT_EQ(box.Run({"restore", "@1000000"}).exitCode, 2);
}

} // namespace
} // namespace history_test
