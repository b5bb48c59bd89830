// import as a desired-state apply for a program: the JSON result, the same result from a dry run,
// and a second apply of the same state that leaves the file alone.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "admindb_bytes.h"
#include "command_case.h"
#include "history_support.h"
#include "sandbox.h"

namespace cli_test {
namespace {

using history_test::Versions;
using nlohmann::json;

// alice gets a new id and the senior role's mute, carol a new password and the first place, bob
// goes and dave comes.
const char* const kState = R"({
  "roles": {"senior": ["kick", "ban", "mute"]},
  "admins": [
    {"name": "carol", "id": "", "password": "carol-new", "permissions": ["mute"]},
    {"name": "alice", "id": "A-9", "roles": ["senior"]},
    {"name": "dave", "id": "D-4", "permissions": ["kick"]}
  ]
})";

json Result(const RunResult& r)
{
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("secret")));
    EXPECT_THAT(r.out, Not(HasSubstr("carol-new")));
    return json::parse(r.out);
}

TEST(ImportJson, TellsEveryChangeAndADryRunTellsTheSame)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    json dry = Result(box.Run({"import", "-", "--replace", "--json", "--dry-run"}, Input(kState)));
    EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
    EXPECT_TRUE(Versions(box).empty());
    json real = Result(box.Run({"import", "-", "--replace", "--json"}, Input(kState)));

    EXPECT_EQ(dry["dry_run"], true);
    EXPECT_EQ(real["dry_run"], false);
    dry.erase("dry_run");
    real.erase("dry_run");
    EXPECT_EQ(dry, real);

    EXPECT_EQ(real["changed"], true);
    EXPECT_EQ(real["added"], json({"dave"}));
    EXPECT_EQ(real["removed"], json({"bob"}));
    EXPECT_EQ(real["order_changed"], true);
    EXPECT_EQ(real["modified"], json::parse(R"([
        {"name": "carol", "fields": ["password"], "id": null, "granted": [], "revoked": []},
        {"name": "alice", "fields": ["id", "permissions"], "id": {"before": "A-1", "after": "A-9"},
         "granted": ["mute"], "revoked": []}
    ])"));
    ASSERT_EQ(real["before"].size(), 3u);
    ASSERT_EQ(real["after"].size(), 3u);
    EXPECT_EQ(real["before"][1], json::parse(R"({"index": 2, "name": "bob", "id": "B-2", "has_password": true,
                                                "shown_name": "bob", "shown_id": "B-2", "permissions": []})"));
    EXPECT_EQ(real["after"][0]["has_password"], true);
    EXPECT_EQ(real["after"][2]["has_password"], false);
    EXPECT_EQ(real["after"][1]["permissions"], json({"kick", "ban", "mute"}));

    EXPECT_TRUE(
        SameBytes(box.Read("admindb"), FileBytes({{"carol", "", "carol-new", {kMute}},
                                                  {"alice", "A-9", "alice-secret", {kKick, kBan, kMute}},
                                                  {"dave", "D-4", "", {kKick}}})));
    EXPECT_EQ(Versions(box).size(), 1u);
}

// A program that prints a name shows what admindb would: escapes, never the control characters.
TEST(ImportJson, ShownNamesAndIdsAreEscaped)
{
    Sandbox box;
    box.Write("admindb", FileBytes({{"a\x1B[2J\x9B", "\x07id", "", {}}}));
    const json result = Result(
        box.Run({"import", "-", "--json", "--keep-unlisted"}, Input(R"([{"name": "b\u001b]0;x\u0007"}])")));
    EXPECT_EQ(result["before"][0]["name"], "a\x1B[2J\u203A");
    EXPECT_EQ(result["before"][0]["shown_name"], "a\\x1B[2J\u203A");
    EXPECT_EQ(result["before"][0]["shown_id"], "\\x07id");
    EXPECT_EQ(result["after"][1]["shown_name"], "b\\x1B]0;x\\x07");
}

TEST(ImportJson, TheSameStateAgainWritesNothing)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    ASSERT_EQ(box.Run({"import", "-", "--replace", "--json"}, Input(kState)).exitCode, 0);
    const fs::path file = box.Work() / "admindb";
    const Bytes applied = box.Read("admindb");
    // Back in time, so that any write at all would show in the time.
    const auto past = fs::last_write_time(file) - std::chrono::hours(24);
    fs::last_write_time(file, past);
    const std::size_t versions = Versions(box).size();

    // Rows without a password keep the one the first apply set; that is no change either.
    const json again = Result(box.Run({"import", "-", "--replace", "--json"}, Input(kState)));
    EXPECT_EQ(again["changed"], false);
    EXPECT_EQ(again["added"], json::array());
    EXPECT_EQ(again["removed"], json::array());
    EXPECT_EQ(again["modified"], json::array());
    EXPECT_EQ(again["order_changed"], false);
    EXPECT_EQ(again["before"], again["after"]);
    const RunResult text = box.Run({"import", "-", "--replace"}, Input(kState));
    EXPECT_EQ(text.out, "no changes; nothing written\n");

    EXPECT_TRUE(SameBytes(box.Read("admindb"), applied));
    EXPECT_EQ(fs::last_write_time(file), past);
    EXPECT_EQ(Versions(box).size(), versions);
}

// Names used twice match no admin, so the list is taken apart and put together again: the same
// bytes all the same, and so no change.
TEST(ImportJson, RepeatedNamesAppliedAgainAreNoChange)
{
    Sandbox box;
    const std::string state = R"([{"name": "bob", "id": "1", "password": "p1", "permissions": []},
                                  {"name": "bob", "id": "2", "password": "p2", "permissions": ["kick"]}])";
    ASSERT_EQ(box.Run({"import", "-", "--replace"}, Input(state)).exitCode, 0);
    const json again = Result(box.Run({"import", "-", "--replace", "--json"}, Input(state)));
    EXPECT_EQ(again["changed"], false);
    EXPECT_EQ(again["added"], json::array());
    EXPECT_EQ(again["removed"], json::array());
}

TEST(ImportJson, ARefusalPrintsNoResult)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    const RunResult r = box.Run({"import", "-", "--replace", "--json"},
                                Input(R"({"admins": [{"name": "a", "id": "", "permissions": ["kik"]}]})"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("item 1: unknown permission \"kik\""));
    EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
}

} // namespace
} // namespace cli_test
