// A write log entry as the library writes, reads and words it: the line's round trip, what makes a
// line no entry, which writes touch an admin, a change in words, and the system log's line.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_entry.h"
#include "os_support.h"
#include "text_codec.h"
#include "write_log.h"

namespace {

using admin::AdminChange;
using admin::LogEntry;

// Tests a log entry in its forms: as one line of JSON in the write log, as phrases for a person
// and as a bounded line for the system log. Most tests start from this one entry, which fills
// every field that ExpectSame compares, so a field lost on the way shows up as a difference. They
// change what they need, write the line, read it back and compare. Further cases feed in damaged
// lines, alone and inside a log file, and check which characters are escaped.
LogEntry Sample()
{
    LogEntry entry;
    entry.time = "2026-12-18 08:20:57";
    entry.user = "root";
    entry.sudoUser = "alice";
    entry.origin = {"admindb", "admindb set", "new moderator"};
    entry.version = "20261218-082057-00000003";
    entry.added = {"eve"};
    entry.removed = {"mallory"};
    AdminChange renamed;
    // name is what the admin is called after the write and was what it was called before; id
    // likewise holds the old value first, then the new one.
    renamed.name = "rob";
    renamed.was = "bob";
    renamed.fields = {"name", "id", "permissions", "password"};
    renamed.id.emplace("1", "2");
    renamed.granted = {"kick", "ban"};
    renamed.revoked = {"mute"};
    entry.changed = {renamed};
    entry.orderChanged = true;
    return entry;
}

void ExpectSame(const LogEntry& a, const LogEntry& b)
{
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.sudoUser, b.sudoUser);
    EXPECT_EQ(a.origin.program, b.origin.program);
    EXPECT_EQ(a.origin.command, b.origin.command);
    EXPECT_EQ(a.origin.reason, b.origin.reason);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.added, b.added);
    EXPECT_EQ(a.removed, b.removed);
    // Stops this function before the loop would index past the end of the shorter list. The
    // calling test still goes on, since a fatal assertion returns only from the function it is in.
    ASSERT_EQ(a.changed.size(), b.changed.size());
    for (std::size_t i = 0; i < a.changed.size(); ++i) {
        EXPECT_EQ(a.changed[i].name, b.changed[i].name);
        EXPECT_EQ(a.changed[i].was, b.changed[i].was);
        EXPECT_EQ(a.changed[i].fields, b.changed[i].fields);
        EXPECT_EQ(a.changed[i].id, b.changed[i].id);
        EXPECT_EQ(a.changed[i].granted, b.changed[i].granted);
        EXPECT_EQ(a.changed[i].revoked, b.changed[i].revoked);
    }
    EXPECT_EQ(a.orderChanged, b.orderChanged);
}

TEST(LogLine, IsOneLineAndReadsBackWhole)
{
    const std::string line = admin::EntryLine(Sample());
    // Needed before the next check: for an empty line size() - 1 wraps round to npos, which is
    // also what find() returns, and the comparison would pass.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const std::optional<LogEntry> read = admin::ParseEntryLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    ExpectSame(*read, Sample());
}

// Every byte a stored name or id can hold, and every character a reason can: the line holds them
// as UTF-8 and gives back exactly the stored bytes, in one line.
TEST(LogLine, EveryByteOfANameAndReasonComesBack)
{
    // Among the values is 10, the newline itself, which has to be escaped or the entry would break
    // into two lines.
    for (int b = 1; b <= 255; ++b) {
        const std::string stored = "a" + std::string(1, static_cast<char>(b)) + "z";
        LogEntry entry = Sample();
        entry.added = {stored};
        entry.removed = {stored};
        entry.changed[0].name = stored;
        // The extra "0" keeps the two names different, so a mix-up of old and new name cannot go
        // unnoticed.
        entry.changed[0].was = stored + "0";
        // Replaces the sample's pair. The empty second half checks that an empty id comes back as
        // an empty text and not as a missing one.
        entry.changed[0].id.emplace(stored, "");
        // Names and ids are held as stored bytes, but a reason is held as UTF-8, so the same bytes
        // are decoded before they go in.
        entry.origin.reason = admin::DecodeToUtf8(stored);
        // The user is put in without decoding, and a single byte from 0x80 up is not UTF-8 by
        // itself, so "root" is used for those.
        entry.user = b < 0x80 ? stored : "root";
        const std::string line = admin::EntryLine(entry);
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "byte " << b;
        const std::optional<LogEntry> read = admin::ParseEntryLine(line.substr(0, line.size() - 1));
        ASSERT_TRUE(read) << "byte " << b;
        ExpectSame(*read, entry);
    }
}

// A reason from elsewhere that is not UTF-8 is kept with a replacement, never refused.
TEST(LogLine, AReasonThatIsNotUtf8IsReplaced)
{
    LogEntry entry = Sample();
    entry.origin.reason = "caf\xE9";
    const std::string line = admin::EntryLine(entry);
    const std::optional<LogEntry> read = admin::ParseEntryLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. It takes the place of the lone E9,
    // which would need two more bytes to be a character.
    EXPECT_EQ(read->origin.reason, "caf\xEF\xBF\xBD");
}

TEST(LogLine, AReasonIsCutAtACharacter)
{
    LogEntry entry = Sample();
    // The odd first byte keeps the length odd at each step. If the bound were 10, the text would
    // grow to 11 bytes with its last character on bytes 10 and 11; a cut at 10 would split it, so
    // 9 bytes remain. The expected size of one below the bound therefore relies on MaxReasonBytes
    // being even.
    entry.origin.reason = "x"; // then two-byte characters, the last of them across the bound
    while (entry.origin.reason.size() <= admin::MaxReasonBytes)
        entry.origin.reason += "\xC3\xA9";
    // The newline is left on the line here, so the parser has to accept an entry with or without
    // it.
    const std::optional<LogEntry> read = admin::ParseEntryLine(admin::EntryLine(entry));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->origin.reason.size(), admin::MaxReasonBytes - 1);
    std::size_t at = 0;
    // NextUtf8 moves at forward by one character. Half a character at the end would make it fail,
    // and the assertion then ends the loop.
    while (at < read->origin.reason.size())
        ASSERT_TRUE(admin::NextUtf8(read->origin.reason, at)) << "cut inside a character";
}

struct DamagedCase {
    const char* name;
    std::string line;
};

class DamagedLineTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedLineTest, IsNoEntry)
{
    EXPECT_FALSE(admin::ParseEntryLine(GetParam().line));
}

// The three members an entry cannot do without. The braces are left off so that a case can append
// a member before closing the object.
const std::string kWhole = R"("time":"2026-12-18 08:20:57","user":"root","command":"admindb set")";

// One unusable part makes the whole line no entry, even when the required members are good: a name
// with a character that has no stored byte, an id with only one of its two halves, a number where
// a bool belongs.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLineTest,
    ::testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"NotAnObject", "[1,2]"},
        DamagedCase{"CutShort", "{" + kWhole + R"(,"added":["a")"},
        DamagedCase{"NoTime", R"({"user":"root","command":"admindb set"})"},
        DamagedCase{"NoUser", R"({"time":"2026-12-18 08:20:57","command":"admindb set"})"},
        DamagedCase{"NoCommand", R"({"time":"2026-12-18 08:20:57","user":"root"})"},
        DamagedCase{"NullTime", R"({"time":null,"user":"root","command":"admindb set"})"},
        DamagedCase{"NumberUser", R"({"time":"t","user":7,"command":"admindb set"})"},
        DamagedCase{"NameNotStorable", "{" + kWhole + R"(,"added":["中"]})"},
        DamagedCase{"ChangeWithoutName", "{" + kWhole + R"(,"changed":[{"fields":["id"]}]})"},
        DamagedCase{"IdHalf", "{" + kWhole + R"(,"changed":[{"name":"a","id":{"before":"1"}}]})"},
        DamagedCase{"PasswordNotBool", "{" + kWhole + R"(,"changed":[{"name":"a","password_changed":1}]})"},
        DamagedCase{"TooDeep", "{" + kWhole + R"(,"x":[[[[[1]]]]]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Members that are absent leave their fields empty, so a line with just the required three is
// still an entry.
TEST(LogLine, WhatIsNotNeededMayBeMissing)
{
    const std::optional<LogEntry> read = admin::ParseEntryLine("{" + kWhole + "}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->origin.command, "admindb set");
    EXPECT_TRUE(read->origin.program.empty());
    EXPECT_TRUE(read->changed.empty());
}

// Names are compared whole and by case, so "ev" and "Bob" do not match. The old name "bob" counts
// as well as the new one, while alice and root only did the writing and are not touched by it.
TEST(LogEntry, TouchesEveryNameItAddedRemovedChangedOrRenamed)
{
    const LogEntry entry = Sample();
    for (const char* name : {"eve", "mallory", "rob", "bob"})
        EXPECT_TRUE(entry.Touches(name)) << name;
    for (const char* name : {"", "ev", "Bob", "alice", "root"})
        EXPECT_FALSE(entry.Touches(name)) << name;
}

struct WordsCase {
    const char* name;
    AdminChange change;
    std::vector<std::string> words;
};

// Builds a change to "bob" with only the field names filled in. Old name, id pair and permission
// lists stay empty until a case sets them, which is why RenamedFromNothing expects an empty old
// name.
AdminChange Change(std::vector<std::string> fields)
{
    AdminChange c;
    c.name = "bob";
    c.fields = std::move(fields);
    return c;
}

class ChangeWordsTest : public ::testing::TestWithParam<WordsCase> {};

// The phrases follow the order of fields. Granted and revoked permissions share a single phrase,
// joined by a semicolon, and a change without fields gives no phrase.
TEST_P(ChangeWordsTest, APhrasePerField)
{
    EXPECT_EQ(admin::ChangeWords(GetParam().change), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeWordsTest,
    ::testing::Values(WordsCase{"Password", Change({"password"}), {"password changed"}},
                      WordsCase{"Renamed",
                                [] {
                                    AdminChange c = Change({"name"});
                                    // Names are shown in quotes, so a quote or backslash inside
                                    // must be escaped, or the end of the name could not be seen.
                                    c.was = "b\"o\\b";
                                    return c;
                                }(),
                                {R"(name "b\"o\\b" -> "bob")"}},
                      WordsCase{"RenamedFromNothing", Change({"name"}), {R"(name "" -> "bob")"}},
                      WordsCase{"Id",
                                [] {
                                    AdminChange c = Change({"id"});
                                    // A terminal would take these characters as an order to clear
                                    // the screen, so the escape character has to come out as
                                    // visible text.
                                    c.id.emplace("1", "\x1B[2J");
                                    return c;
                                }(),
                                {R"(id "1" -> "\x1B[2J")"}},
                      WordsCase{"Granted",
                                [] {
                                    AdminChange c = Change({"permissions"});
                                    c.granted = {"kick", "ban"};
                                    return c;
                                }(),
                                {"permissions granted kick ban"}},
                      WordsCase{"GrantedAndRevoked",
                                [] {
                                    AdminChange c = Change({"permissions", "password"});
                                    c.granted = {"kick"};
                                    // Permission names are shown without quotes, but control
                                    // characters in them are still escaped, so a newline cannot
                                    // split the phrase.
                                    c.revoked = {"mute\n"};
                                    return c;
                                }(),
                                {"permissions granted kick; revoked mute\\x0A", "password changed"}},
                      WordsCase{"Nothing", Change({}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemLogLine, SaysWhoWroteWhatAndWhy)
{
    const std::string line = admin::SystemLogLine(Sample(), "/srv/game/admindb");
    EXPECT_EQ(line, R"(root (via sudo by alice) wrote "/srv/game/admindb" with admindb set: added "eve"; )"
                    R"(removed "mallory"; changed "rob": name "bob" -> "rob", id "1" -> "2", )"
                    R"(permissions granted kick ban; revoked mute, password changed; order changed; )"
                    R"(reason "new moderator")");
}

// The entry is made far too long in three ways at once: many names, a reason of the greatest
// length and twenty changes. Who wrote which file comes first in the line and so survives the cut.
TEST(SystemLogLine, ALongLineKeepsItsBeginning)
{
    LogEntry entry = Sample();
    entry.added.clear();
    // Only the first digit of the number is used, so each name is 21 characters long. Repeated
    // names do no harm, as only their number matters here.
    for (int i = 0; i < 200; ++i)
        entry.added.push_back("admin-with-a-long-nm" + std::to_string(i).substr(0, 1));
    entry.origin.reason = std::string(admin::MaxReasonBytes, 'r');
    entry.changed.assign(20, Sample().changed[0]);
    const std::string line = admin::SystemLogLine(entry, "/srv/game/admindb");
    EXPECT_LE(line.size(), admin::MaxSystemLogLine);
    // Together with the check above, the length must lie within the last eight values up to the
    // bound, so giving up early or dropping a whole section would fail.
    EXPECT_GT(line.size(), admin::MaxSystemLogLine - 8) << "cut near the bound, not before";
    EXPECT_EQ(line.rfind("root (via sudo by alice) wrote \"/srv/game/admindb\"", 0), 0u);
    EXPECT_EQ(line.substr(line.size() - 3), "...");
    // The list of added names is shortened by itself: 10 of the 200 are shown and the other 190
    // only counted.
    EXPECT_NE(line.find(" and 190 more"), std::string::npos);
}

TEST(SystemLogLine, ShortLinesAreWhole)
{
    const std::string line = admin::SystemLogLine(Sample(), "/a");
    EXPECT_NE(line.substr(line.size() - 3), "...");
}

// The same characters are escaped for a terminal and for the system log: whatever a name or a
// reason holds, neither shows it raw.
TEST(Escapes, TheOneSetCoversControlsFormatAndDirection)
{
    // Besides controls, the list has invisible characters such as the soft hyphen 0xAD and the
    // zero-width space 0x200B, and those that turn the text's direction, such as 0x202E. With the
    // list below it also pins the edges: 0x7E is shown and 0x7F escaped, 0x9F escaped and 0xA0
    // shown.
    for (const char32_t ch : {0x00, 0x1B, 0x7F, 0x85, 0x9F, 0xAD, 0x061C, 0x200B, 0x200E, 0x2028, 0x202E,
                              0x2066, 0x2069, 0xFEFF, 0xE0041})
        EXPECT_TRUE(admin::ShownEscaped(ch)) << admin::CodePointName(ch);
    for (const char32_t ch : {0x20, 0x61, 0x7E, 0xA0, 0xE9, 0x20AC, 0x4E2D, 0x1F600})
        EXPECT_FALSE(admin::ShownEscaped(ch)) << admin::CodePointName(ch);

    // The literal is split because a hex escape takes in every hex digit that follows, and the "b"
    // would become part of it.
    EXPECT_EQ(admin::Visible("a\x1B"
                             "b"),
              "a\\x1Bb");
    // These two bytes are one character, U+0085, and are named by its code point. The FF below is
    // not UTF-8, so it is shown as a byte instead.
    EXPECT_EQ(admin::Visible("\xC2\x85"), "\\u0085");
    EXPECT_EQ(admin::Visible("\xD8\x9C|\xEF\xBB\xBF"), "\\u061C|\\uFEFF");
    EXPECT_EQ(admin::Visible("\xFF"), "\\xFF");
    // Quotes and backslashes stay as they are here, unlike in the quoted names of a change.
    EXPECT_EQ(admin::Visible("caf\xC3\xA9 \\ \""), "caf\xC3\xA9 \\ \"");

    LogEntry entry = Sample();
    entry.user = "x\xD8\x9Cy\xEF\xBB\xBFz";
    const std::string line = admin::SystemLogLine(entry, "/a");
    EXPECT_EQ(line.rfind("x\\u061Cy\\uFEFFz", 0), 0u) << line;

    // The write log's line escapes the same characters, as JSON spells them (past the first plane
    // as a surrogate pair), and reads back as the same text.
    entry.origin.reason = "r\xD8\x9C\xEF\xBB\xBF\xE2\x80\xAE\xF3\xA0\x81\x81\xC2\x85\xC3\xA9";
    const std::string logLine = admin::EntryLine(entry);
    EXPECT_NE(logLine.find(R"("user":"x\u061cy\ufeffz")"), std::string::npos) << logLine;
    // U+E0041 lies past the first plane: less 0x10000 it is 0xD0041, whose upper ten bits give
    // DB40 and lower ten DC41. The é needs no escape and stays as it is.
    EXPECT_NE(logLine.find(R"("reason":"r\u061c\ufeff\u202e\udb40\udc41\u0085é")"), std::string::npos)
        << logLine;
    const std::optional<LogEntry> read = admin::ParseEntryLine(logLine.substr(0, logLine.size() - 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user, entry.user);
    EXPECT_EQ(read->origin.reason, entry.origin.reason);
}

// The log as it is read: each line that is no entry is counted, the first of them named, and the
// entries around it are kept.
TEST(WriteLogRead, CountsEveryDamagedLine)
{
    struct Case {
        std::vector<std::string> lines;
        std::size_t entries;
        int damaged, first;
    };
    const std::string whole = "{" + kWhole + "}";
    // Lines are numbered from 1, and 0 means that none was damaged. In the last case "garbage" and
    // "{}" count as damaged, while the empty line counts neither as an entry nor as damage.
    for (const Case& c : {Case{{whole, whole}, 2, 0, 0}, Case{{whole, "{\"time\":", whole}, 2, 1, 2},
                          Case{{"garbage", whole, "", "{}"}, 1, 2, 1}}) {
        test_os::TempDir dir;
        {
            // The stream lives in a block of its own so that it is flushed and closed before the
            // log is read.
            std::ofstream log(dir / "writes.log", std::ios::binary);
            for (const std::string& line : c.lines)
                log << line << "\n";
        }
        admin::fs::Failure failure;
        const std::optional<admin::fs::Folder> folder = admin::fs::Folder::Open(dir.path().string(), failure);
        ASSERT_TRUE(folder) << failure.reason;
        const admin::WriteLog read = admin::ReadWriteLog(*folder);
        EXPECT_TRUE(read.exists);
        EXPECT_EQ(read.entries.size(), c.entries);
        EXPECT_EQ(read.damaged, c.damaged);
        EXPECT_EQ(read.firstDamagedLine, c.first);
    }
}

} // namespace
