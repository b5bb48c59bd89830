// admindb as a whole process: command lines with the exit status, the output and the file bytes
// they must leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "admindb_bytes.h"
#include "command_case.h"
#include "sandbox.h"

namespace cli_test {
namespace {

// The one body behind each table of cases in this suite. It sets the sandbox up from the case,
// runs admindb once, then compares exit status, both streams, the bytes of admindb and the set of
// files left behind. A field the case leaves unset either skips its check or stands for a default.
// The default for the file is strict: without an expected result, admindb must be unchanged, or
// still absent if the case gave none.
TEST_P(CommandLine, Runs)
{
    const Case& c = GetParam();
    Sandbox box;
    // Collects the names that must be in the working directory after the run. It grows with the
    // setup below, so that the comparison at the end also notices a file that went missing, not
    // just one too many.
    std::set<std::string> expectedFiles;
    // Without `before` the run starts with no admindb at all, which is a different case from an
    // empty list. FileBytes({}) gives a file of 4 bytes whose count is 0, while an unset `before`
    // gives no file.
    if (c.before) {
        box.Write("admindb", *c.before);
        expectedFiles.insert("admindb");
    }
    // Files beside admindb, such as an import source or the other side of a diff. The names are
    // expected to be there afterwards too, so a command that deleted or renamed its input would
    // fail the last check.
    for (const auto& [name, content] : c.files) {
        box.Write(name, content);
        expectedFiles.insert(name);
    }

    // Input() makes the whole RunOptions, so it has to come first: the paths below, and whatever
    // the scene sets, are then laid over it instead of being overwritten.
    RunOptions options = Input(c.input);
    options.inputPath = c.inputPath;
    options.outputPath = c.outputPath;
    // The scene runs last before the command because it works on a filled sandbox and on finished
    // options. AnotherUserIn, for one, sets `inChild` and `program` there. False means that the
    // scene needs something this system or user lacks, and GTEST_SKIP then returns before anything
    // is run.
    if (c.scene && !c.scene(box, options))
        GTEST_SKIP() << "this system cannot set the scene";
    const RunResult r = box.Run(c.args, options);

    // Fatal, unlike the checks after it: a run that was cut off has no meaningful status or
    // output, and the failures that followed would only hide the timeout.
    ASSERT_FALSE(r.timedOut);
    // Both streams go into the message, cut to 2000 bytes each, because some cases produce very
    // long output and the failure should still be readable.
    EXPECT_EQ(r.exitCode, c.exitCode) << "stdout:\n"
                                      << r.out.substr(0, 2000) << "stderr:\n"
                                      << r.err.substr(0, 2000);
    // Every run is under the address-space limit: running out of it would show here.
    EXPECT_THAT(r.err, Not(HasSubstr("out of memory")));
    // Standard error is held to this in each case, with no way for a case to opt out, since names,
    // paths and arguments are quoted in its messages. An empty string is the result that passes.
    EXPECT_EQ(UnsafeForTerminal(r.err), "");
    // A case may opt out for standard output alone. CsvForAFileIsExact needs this: a CSV export
    // has to carry an ESC or a BEL as the byte itself, or importing it again would give another
    // name.
    if (!c.exactBytesOut) {
        EXPECT_EQ(UnsafeForTerminal(r.out), "");
    }
    // An optional, so that an expected output of "" can be told from none given. The DiffRefuses
    // cases use this: they demand that nothing at all was printed, which no substring check could
    // express.
    if (c.exactOut) {
        EXPECT_EQ(r.out, *c.exactOut);
    }
    // Each text is looked for by itself from the start of the output. Their order and what stands
    // between them is not checked; a case that cares about order puts several lines into one text,
    // as ProblemsInTheirOrder does.
    for (const std::string& s : c.outHas)
        EXPECT_THAT(r.out, HasSubstr(s));
    for (const std::string& s : c.errHas)
        EXPECT_THAT(r.err, HasSubstr(s));
    // Looked for in both streams, because a password or a warning must not turn up on either. The
    // texts are plain substrings, so a case has to choose one that its other expected output does
    // not contain by chance: "secret" works for Trio because its passwords end in it.
    for (const std::string& s : c.nowhere) {
        EXPECT_THAT(r.out, Not(HasSubstr(s)));
        EXPECT_THAT(r.err, Not(HasSubstr(s)));
    }
    // Zero means no bound. A case sets one when its input is huge, for example a name of 120000
    // bytes, to prove that the message quotes a prefix and not the whole.
    if (c.maxErrBytes > 0) {
        EXPECT_LE(r.err.size(), c.maxErrBytes) << r.err.substr(0, 2000);
    }
    // The rule for failures: exactly one newline on standard error, and the text starts with the
    // program's name. A warning printed before the error would make two lines and fail here, so a
    // case that expects several lines must say so with ManyErrorLines(). Runs that succeed are not
    // held to this, as they may print any number of warnings.
    if (c.exitCode != 0 && !c.manyErrorLines) { // one line that names the problem
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line on stderr:\n" << r.err;
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // test for a prefix. Any other result, npos included, differs from 0.
        EXPECT_EQ(r.err.rfind("admindb: ", 0), 0u) << r.err;
    }

    // The expected file is `after` if given, else `before`. A refusal therefore needs no After()
    // in its case to prove that nothing was written: the original bytes are compared anyway. If
    // neither is set, as for --help or --version, the run must not create the file.
    const std::optional<Bytes>& expected = c.after ? c.after : c.before;
    if (expected) {
        // Already in the set when the case started with a file, and inserting it again changes
        // nothing. It is needed for a command that creates the file, as in AddCreatesMissingFile.
        expectedFiles.insert("admindb");
        EXPECT_TRUE(SameBytes(box.Read("admindb"), *expected));
    } else {
        EXPECT_FALSE(box.Exists("admindb"));
    }
    // The sets must be equal, so an extra name fails as much as a missing one. This holds for
    // failing runs too, where a half-finished save would be most likely to leave something.
    EXPECT_EQ(box.Files(), expectedFiles) << "no temporary file is left behind";
}

// ---------------------------------------------------------------------------------------------
// Reading: list, show, and naming an admin

const std::vector<Case> kReading = {
    Case("ListAligned")
        .File(TrioBytes())
        .Args({"list"})
        .OutIs(" #  NAME   ID   PERMISSIONS\n"
               "#1  alice  A-1  kick ban\n"
               "#2  bob    B-2  none\n"
               "#3  carol       mute\n")
        .Never("secret"),
    Case("ListDecodesWindows1252AndShowsAll")
        .File(FileBytes({{"Jos\xE9",
                          "\x80"
                          "42",
                          "", AllPermissions()}}))
        .Args({"list"})
        .OutIs(" #  NAME  ID   PERMISSIONS\n"
               "#1  José  €42  all\n"),
    Case("ListWithoutFileIsEmpty").Args({"list"}).OutIs("no admins\n").Err("there is no file \"admindb\""),
    Case("FileOptionBeforeOrAfterCommand")
        .With("other.db", Text(FileBytes({{"zed", "", "", {}}})))
        .Args({"list", "--file", "other.db"})
        .Out("#1  zed"),
    Case("ShowByName")
        .File(TrioBytes())
        .Args({"show", "alice"})
        .Out("admin        #1 of 3\n")
        .Out("name         alice\n")
        .Out("id           A-1\n")
        .Out("password     (hidden")
        .Out("permissions  kick ban (2 of 31)\n")
        .Never("alice-secret"),
    Case("ShowByNumberWithPassword")
        .File(TrioBytes())
        .Args({"show", "#2", "--show-password"})
        .Out("name         bob\n")
        .Out("password     bob-secret\n"),
    Case("ShowEmptyPasswordAsNone").File(TrioBytes()).Args({"show", "carol"}).Out("password     (none)\n"),
    Case("ShowJsonHidesPassword")
        .File(TrioBytes())
        .Args({"show", "alice", "--json"})
        .Out("\"has_password\": true")
        .Never("alice-secret"),
    Case("AmbiguousNameListsMatches")
        .File(Edited(Trio(),
                     [](auto& r) {
                         // Appended behind Trio's three, so it becomes #4, while Trio's own bob
                         // stays #2. That is where the two numbers in the expected message come
                         // from.
                         r.push_back({"bob", "B-4", "", {}});
                     }))
        .Args({"show", "bob"})
        .Exit(1)
        .Err("2 admins are named \"bob\": #2, #4"),
    Case("UnknownName").File(TrioBytes()).Args({"show", "dave"}).Exit(1).Err("no admin is named \"dave\""),
    Case("NamesAreCaseSensitive")
        .File(TrioBytes())
        .Args({"show", "Bob"})
        .Exit(1)
        .Err("no admin is named \"Bob\" (names are case-sensitive; similar: \"bob\" #2)"),
    Case("NumberPastTheEnd").File(TrioBytes()).Args({"show", "#4"}).Exit(1).Err("the list has 3 (#1 to #3)"),
    Case("NumberZero").File(TrioBytes()).Args({"show", "#0"}).Exit(1).Err("there is no admin #0"),
    Case("NumberOnEmptyList")
        .File(FileBytes({}))
        .Args({"show", "#2"})
        .Exit(1)
        .Err("there is no admin #2: the list is empty"),
    Case("NumberPastAListOfOne")
        .File(FileBytes({{"solo", "", "", {}}}))
        .Args({"show", "#2"})
        .Exit(1)
        .Err("there is no admin #2: the list has 1 (#1)\n"),
    Case("NonAsciiNameFound")
        .File(FileBytes({{"Jos\xE9", "", "", {}}}))
        .Args({"show", "José"})
        .Out("name         José\n"),
    // A character outside every single-byte code page: it reaches the tool as UTF-8, never as "?".
    Case("ArgumentsArriveAsUtf8")
        .File(TrioBytes())
        .Args({"show", "\u015Cara"})
        .Exit(1)
        .Err("no admin is named \"\u015Cara\""),
};
// GoogleTest joins the prefix, the suite and the name from CaseName into the name of each test, so
// a name may be used once per prefix and may hold only letters, digits and underscores. The same
// name under another prefix is no clash.
INSTANTIATE_TEST_SUITE_P(Reading, CommandLine, testing::ValuesIn(kReading), CaseName);

// Parses the output instead of searching it, so that types count: the index is a number,
// has_password a boolean and permissions an array. Substring checks in the tables above could not
// tell true from "true".
TEST(ListJson, CarriesEveryFieldButThePassword)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    const RunResult r = box.Run({"list", "--json"});
    // Fatal, because a failed run may leave no JSON on standard output, and parse() would then
    // throw and bury the real message.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // Fatal as well: `json` is const, and indexing a const array past its end is undefined in this
    // library, so json[2] may be touched only once the size is known.
    ASSERT_EQ(json.size(), 3u);
    // Array positions start at 0, while the index an admin is addressed by starts at 1: json[0] is
    // the admin that "#1" names.
    EXPECT_EQ(json[0]["index"], 1);
    EXPECT_EQ(json[0]["name"], "alice");
    EXPECT_EQ(json[0]["id"], "A-1");
    EXPECT_EQ(json[0]["has_password"], true);
    // Two plain strings in braces become a JSON array; the library would make an object only if
    // each element were itself a pair starting with a string. Arrays compare in order, so kick
    // must come before ban.
    EXPECT_EQ(json[0]["permissions"], nlohmann::json({"kick", "ban"}));
    EXPECT_EQ(json[2]["has_password"], false);
    // Looks for the exact key, so that "has_password", which must be there, does not count as a
    // hit. The key has to be absent altogether; a null would fail too.
    EXPECT_FALSE(json[0].contains("password"));
}

// ---------------------------------------------------------------------------------------------
// Changing: add, set, remove, and what they refuse

const std::vector<Case> kChanging = {
    Case("AddWithEverything")
        .File(TrioBytes())
        .Args({"add", "dave", "--id", "D-4", "--grant", "kick,mute", "--grant", "getposition",
               "--password-stdin"})
        .Input("dave pw\r\nnot read\n")
        .Out("added    \"dave\" (#4): id \"D-4\", password set, permissions getposition kick mute\n")
        .Never("dave pw")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // The password ends before the CR LF, and the second line of the input
                          // is left unread. The two --grant options add up to one set. The summary
                          // lists it as getposition, kick, mute although it was given as kick,
                          // mute, getposition, so its order does not follow the command line.
                          r.push_back({"dave", "D-4", "dave pw", {kGetposition, kKick, kMute}});
                      })),
    Case("AddCreatesMissingFile")
        .Args({"add", "dave", "--grant", "all"})
        .After(FileBytes({{"dave", "", "", AllPermissions()}})),
    Case("PasswordKeepsInnerSpacesAndLoneCarriageReturn")
        .Args({"add", "dave", "--password-stdin"})
        .Input(" a b\r")
        .After(FileBytes({{"dave", "", " a b\r", {}}})),
    Case("AddThousandth")
        .File(FileBytes(testing_support::NumberedRecords(999)))
        .Args({"add", "last"})
        .After(Edited(testing_support::NumberedRecords(999),
                      [](auto& r) {
                          // 999 records and this one make exactly 1000, the most that fit. The
                          // next case starts with 1000 and is refused, so the two together pin the
                          // bound from both sides.
                          r.push_back({"last", "", "", {}});
                      })),
    Case("AddRefusesThousandAndFirst")
        .File(FileBytes(testing_support::NumberedRecords(1000)))
        .Args({"add", "one-too-many"})
        .Exit(1)
        .Err("Cannot add more than 1000 admins."),
    Case("AddTwentyAccentedLettersFit")
        .File(TrioBytes())
        .Args({"add", Repeat("é", 20)})
        .After(Edited(Trio(),
                      [](auto& r) {
                          // The limit counts bytes as stored, not as typed: twenty é are 40 bytes
                          // in UTF-8 on the command line but 20 bytes of 0xE9 in the file, which
                          // just fits. The next case adds one letter and reports 21.
                          r.push_back({Repeat("\xE9", 20), "", "", {}});
                      })),
    Case("AddRefusesTwentyOneAccentedLetters")
        .File(TrioBytes())
        .Args({"add", Repeat("é", 21)})
        .Exit(1)
        .Err("name \"" + Repeat("é", 21) + "\" is 21 bytes as stored; the limit is 20"),
    Case("IdOfTwentyFourEuroSignsFits")
        .File(TrioBytes())
        .Args({"add", "e", "--id", Repeat("€", 24)})
        .After(Edited(Trio(),
                      [](auto& r) {
                          // The euro sign is 3 bytes in UTF-8 and the single byte 0x80 in
                          // Windows-1252. The argument of 72 bytes therefore becomes 24, the limit
                          // for an id; the next case gives 25 signs and is refused.
                          r.push_back({"e", Repeat("\x80", 24), "", {}});
                      })),
    Case("AddRefusesLongId")
        .File(TrioBytes())
        .Args({"add", "e", "--id", Repeat("€", 25)})
        .Exit(1)
        .Err("is 25 bytes as stored; the limit is 24"),
    Case("AddRefusesLongPasswordWithoutShowingIt")
        .File(TrioBytes())
        .Args({"add", "e", "--password-stdin"})
        .Input(Repeat("p", 20) + "Q\n")
        .Exit(1)
        .Err("the password is 21 bytes as stored; the limit is 20")
        .Never(Repeat("p", 20)),
    Case("AddRefusesCharacterOutsideWindows1252")
        .File(TrioBytes())
        .Args({"add", "王中"})
        .Exit(1)
        .Err("name \"王中\" contains 王 (U+738B), which Windows-1252 cannot store"),
    Case("PasswordOutsideWindows1252")
        .File(TrioBytes())
        .Args({"add", "e", "--password-stdin"})
        .Input("x中\n")
        .Exit(1)
        .Err("the password contains a character that Windows-1252 cannot store")
        .Never("中"),
    Case("AddRefusesUnknownPermission")
        .File(TrioBytes())
        .Args({"add", "e", "--grant", "kick,kik"})
        .Exit(2)
        .Err("unknown permission \"kik\""),
    Case("PermissionNamesAreExact")
        .File(TrioBytes())
        .Args({"add", "e", "--grant", "Kick"})
        .Exit(2)
        .Err("unknown permission \"Kick\""),
    Case("PasswordStdinNeedsALine")
        .File(TrioBytes())
        .Args({"add", "e", "--password-stdin"})
        .Exit(1)
        .Err("standard input is empty"),
    Case("AddWarnsAboutASharedName")
        .File(TrioBytes())
        .Args({"add", "bob"})
        .Err("2 admins are now named \"bob\" (#2, #4)")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // A shared name draws a warning and no refusal: the record is written
                          // and the exit status stays 0. From then on "bob" is ambiguous, and the
                          // two must be addressed as #2 and #4.
                          r.push_back({"bob", "", "", {}});
                      })),
    Case("SetRenamesAndChangesId")
        .File(TrioBytes())
        .Args({"set", "bob", "--name", "robert", "--id", "R-2"})
        .Out("changed  \"robert\" (#2): name \"bob\" -> \"robert\"\n")
        .Out("changed  \"robert\" (#2): id \"B-2\" -> \"R-2\"\n")
        .After(Edited(Trio(), [](auto& r) { r[1].name = "robert", r[1].id = "R-2"; })),
    Case("SetRevokesAllThenGrants")
        .File(TrioBytes())
        .Args({"set", "#1", "--revoke", "all", "--grant", "mute"})
        .Out("changed  \"alice\" (#1): permissions granted mute; revoked kick ban\n")
        .After(Edited(Trio(), [](auto& r) { r[0].granted = {kMute}; })),
    Case("SetPassword")
        .File(TrioBytes())
        .Args({"set", "carol", "--password-stdin"})
        .Input("new-one\n")
        .Out("changed  \"carol\" (#3): password changed\n")
        .Never("new-one")
        .After(Edited(Trio(), [](auto& r) { r[2].password = "new-one"; })),
    Case("SetKeepsAnUntouchedUnusualPermissionByte")
        .File(Poked(TrioBytes(), 0, testing_support::kPermissionsOffset + kKick, 2))
        .Args({"set", "alice", "--grant", "kick,mute", "--revoke", "ban"})
        .After(Poked(Edited(Trio(),
                            [](auto& r) {
                                // Alice starts with the kick byte at 2, which counts as granted.
                                // Granting kick again must leave that 2 alone, while mute becomes
                                // 1 and ban 0. The expected bytes are built as a clean record with
                                // kick and mute, then the 2 is put back in.
                                r[0].granted = {kKick, kMute};
                            }),
                     0, testing_support::kPermissionsOffset + kKick, 2)),
    Case("SetKeepsBytesItDoesNotChange")
        .File(Poked(TrioBytes(), 1, testing_support::kNameOffset + 10, 'x')) // junk after the terminator
        .Args({"set", "bob", "--name", "bob", "--grant", "kick", "--revoke", "kick"})
        .OutIs("changed  \"bob\" (#2): permissions granted kick\n")
        .After(Poked(Poked(TrioBytes(), 1, testing_support::kNameOffset + 10, 'x'), 1,
                     testing_support::kPermissionsOffset + kKick, 1)),
    Case("SetSameValuesIsNoChange")
        .File(Poked(TrioBytes(), 1, testing_support::kNameOffset + 10, 'x'))
        .Args({"set", "bob", "--name", "bob", "--id", "B-2"})
        .Out("no changes to \"bob\" (#2); nothing written"),
    Case("SetNameOfAnotherAdminWarns")
        .File(TrioBytes())
        .Args({"set", "bob", "--name", "alice"})
        .Err("warning: 2 admins are now named \"alice\" (#1, #2)")
        .After(Edited(Trio(), [](auto& r) { r[1].name = "alice"; })),
    Case("SetEmptyNameWarns")
        .File(TrioBytes())
        .Args({"set", "bob", "--name", ""})
        .Err("warning: #2 has an empty name; give its number to address it")
        .After(Edited(Trio(), [](auto& r) { r[1].name = ""; })),
    Case("SetNothingIsAUsageError").File(TrioBytes()).Args({"set", "bob"}).Exit(2).Err("nothing to change"),
    Case("SetRefusesLongName")
        .File(TrioBytes())
        .Args({"set", "bob", "--name", Repeat("x", 21), "--id", "fine"})
        .Exit(1)
        .Err("limit is 20"),
    Case("SetAmbiguous")
        .File(Edited(Trio(), [](auto& r) { r[2].name = "bob"; }))
        .Args({"set", "bob", "--id", "x"})
        .Exit(1)
        .Err("2 admins are named \"bob\": #2, #3"),
    Case("RemoveByName")
        .File(TrioBytes())
        .Args({"remove", "alice"})
        .OutIs("removed  \"alice\" (was #1)\n")
        .After(Edited(Trio(), [](auto& r) { r.erase(r.begin()); })),
    Case("RemoveByNumberWhenNamesRepeat")
        .File(Edited(Trio(), [](auto& r) { r[2].name = "bob"; }))
        .Args({"remove", "#3"})
        .After(Edited(Trio(), [](auto& r) { r.pop_back(); })),
    Case("RemoveLast").File(FileBytes({{"solo", "", "", {}}})).Args({"remove", "solo"}).After(FileBytes({})),
    Case("RemoveUnknown")
        .File(TrioBytes())
        .Args({"remove", "dave"})
        .Exit(1)
        .Err("no admin is named \"dave\""),
    Case("DamagedFileIsNotRewritten")
        .File(Shortened(TrioBytes(), 10))
        .Args({"add", "dave"})
        .Exit(1)
        .Err("\"admindb\" is damaged: the file is 288 bytes, but 4 + 98 x 3 = 298 bytes: it ends inside "
             "record #3 (only 2 whole records can be read); nothing was written"),
    Case("UnreadableFile").Args({"--file", ".", "list"}).Exit(1).Err("cannot read \".\""),
};
// The refusals in this table have no After(), so the runner compares the file with its original
// bytes. For DamagedFileIsNotRewritten the numbers are: 3 records need 4 + 98 x 3 = 298 bytes, 10
// are cut off, and the 288 left hold two whole records, which end at 4 + 98 x 2 = 200.
INSTANTIATE_TEST_SUITE_P(Changing, CommandLine, testing::ValuesIn(kChanging), CaseName);

// ---------------------------------------------------------------------------------------------
// check

Bytes WithCount(Bytes bytes, std::int32_t count)
{
    // The count is turned into an unsigned value before it is shifted, so that a negative one has
    // a well-defined bit pattern: -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF.
    const auto v = static_cast<std::uint32_t>(count);
    // Writes the count over the first 4 bytes, lowest byte first. The caller must pass at least
    // those 4 bytes. The records behind them stay as they are, so that the count can be made to
    // disagree with the file's size.
    for (int k = 0; k < 4; ++k)
        bytes[static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
    return bytes;
}

// Overwrites a whole field, the place of its terminating zero included, so that no zero byte is
// left in it. `record` counts from 0: record 1 is the admin that check reports as #2. `width` must
// be the field's full width; one less could leave the terminator standing.
Bytes Unterminated(Bytes bytes, int record, std::size_t offset, std::size_t width)
{
    for (std::size_t k = 0; k < width; ++k)
        bytes = Poked(std::move(bytes), record, offset + k, 'Z');
    return bytes;
}

// Lengthens the file without touching its count, so that the extra bytes belong to no record. Trio
// with 5 more is 303 bytes where its count of 3 accounts for 298, and check reports the 5.
Bytes Appended(Bytes bytes, std::size_t n)
{
    bytes.resize(bytes.size() + n, 0x55);
    return bytes;
}

// Sizes here follow from 4 bytes of count and 98 per record: 4 for an empty list, 298 for Trio,
// 98004 for a thousand, and with 10 more 98014. Errors end with status 1, a report on standard
// output and one summary line on standard error. Warnings alone end with 0. In
// WarningsAloneSucceed two admins also share an empty id, which must not be counted as a repeated
// id.
const std::vector<Case> kCheck = {
    Case("Clean").File(TrioBytes()).Args({"check"}).OutIs("\"admindb\": 298 bytes, count 3: no problems\n"),
    Case("Missing").Args({"check"}).Exit(1).Err("cannot read \"admindb\": No such file or directory"),
    Case("EmptyList")
        .File(FileBytes({}))
        .Args({"check"})
        .OutIs("\"admindb\": 4 bytes, count 0: no problems\n"),
    Case("SizeOverTheLargestFile") // the whole size, although only 98,005 bytes are read
        .File(Appended(testing_support::NumberedFileBytes(1000), 10))
        .Args({"check"})
        .Exit(1)
        .Out("error: the file is 98014 bytes")
        .Out("\"admindb\": 98014 bytes, count 1000: 1 error, 0 warnings\n")
        .Err("\"admindb\" is damaged (1 error)"),
    Case("ShortHeader")
        .File({1, 0})
        .Args({"check"})
        .Exit(1)
        .Out("error: the file is 2 bytes long, too short for its 4-byte record count"),
    Case("NegativeCount")
        .File(WithCount(TrioBytes(), -2))
        .Args({"check"})
        .Exit(1)
        .Out("error: the record count is -2; it must be 0 to 1000")
        .Err("\"admindb\" is damaged (1 error)"),
    Case("CountOverThousand")
        .File(WithCount(FileBytes(testing_support::NumberedRecords(1001)), 1001))
        .Args({"check"})
        .Exit(1)
        .Out("error: the record count is 1001; at most 1000 admins fit"),
    Case("EndsInsideARecord")
        .File(Shortened(TrioBytes(), 1))
        .Args({"check"})
        .Exit(1)
        .Out("error: the file is 297 bytes, but 4 + 98 x 3 = 298 bytes: it ends inside record #3"),
    Case("TrailingBytes")
        .File(Appended(TrioBytes(), 5))
        .Args({"check"})
        .Exit(1)
        .Out("5 bytes follow the last record"),
    Case("UnterminatedFields")
        .File(
            Unterminated(Unterminated(TrioBytes(), 1, testing_support::kIdOffset, testing_support::kIdWidth),
                         2, testing_support::kPasswordOffset, testing_support::kPasswordWidth))
        .Args({"check"})
        .Exit(1)
        .Out("error: #2: the id has no terminating zero byte (it would be cut to 24 bytes)\n")
        .Out("error: #3: the password has no terminating zero byte")
        .Out("2 errors, 0 warnings"),
    Case("JsonReport")
        .File(Shortened(TrioBytes(), 1))
        .Args({"check", "--json"})
        .Exit(1)
        .Out("\"damaged\": true")
        .Out("\"severity\": \"error\""),
    Case("WarningsAloneSucceed")
        .File(Poked(
            FileBytes(
                {{"alice", "X", "", {}}, {"", "", "", {}}, {"alice", "X", "", {}}, {"dan", "", "", {}}}),
            3, testing_support::kPermissionsOffset + kBan, 7))
        .Args({"check"})
        .Out("warning: #2: the name is empty\n")
        .Out("warning: the name \"alice\" is used by 2 admins: #1, #3\n")
        .Out("warning: the id \"X\" is used by 2 admins: #1, #3\n")
        .Out("warning: #4: permission ban is stored as 7; only 0 and 1 are written")
        .Out("0 errors, 4 warnings")
        .Never("the id \"\""),
};
// The prefix Check is used again further down for another suite. That is allowed, because the
// suite's name is part of each test's full name.
INSTANTIATE_TEST_SUITE_P(Check, CommandLine, testing::ValuesIn(kCheck), CaseName);

// ---------------------------------------------------------------------------------------------
// export, import and diff

// Trio as export writes it, without passwords.
const std::string kTrioJson = R"([{"name":"alice","id":"A-1","permissions":["kick","ban"]},
{"name":"bob","id":"B-2","permissions":[]},
{"name":"carol","id":"","permissions":["mute"]}]
)";
// Must describe exactly what Trio() holds, as must the JSON above: the diff cases expect "no
// differences" from both. Several permissions share one field, divided by a space, and an admin
// without any has an empty field. Change Trio() and both texts have to follow.
const std::string kTrioCsv = "name,id,permissions\nalice,A-1,kick ban\nbob,B-2,\ncarol,,mute\n";

const std::vector<Case> kInterchange = {
    Case("ExportCsvQuotes")
        .File(FileBytes({{"a,\"b", " lead", "", {kKick, kBan}}, {"plain", "", "pw", {}}}))
        .Args({"export", "--format", "csv"})
        .OutIs("name,id,permissions\n\"a,\"\"b\",\" lead\",kick ban\nplain,,\n"),
    Case("ExportCsvWithPasswords")
        .File(TrioBytes())
        .Args({"export", "--format", "csv", "--include-passwords"})
        .Out("name,id,password,permissions\nalice,A-1,alice-secret,kick ban\n"),
    Case("ExportJsonHidesPasswords")
        .File(TrioBytes())
        .Args({"export"})
        .Out("\"name\":\"alice\"")
        .Never("secret"),
    Case("ImportDryRunWritesNothing")
        .File(TrioBytes())
        .With("new.csv", "name,id,permissions\nalice,A-1,kick\ndave,,mute\n")
        .Args({"import", "new.csv", "--dry-run", "--replace"})
        .Out("removed  \"bob\" (was #2)\n")
        .Out("removed  \"carol\" (was #3)\n")
        .Out("changed  \"alice\" (#1): permissions revoked ban\n")
        .Out("added    \"dave\" (#2): id \"\", no password, permissions mute\n")
        .Out("1 added, 2 removed, 1 changed; dry run, nothing written\n"),
    Case("ImportKeepsPasswordsByUniqueName")
        .File(TrioBytes())
        .With("new.json", R"([{"name":"carol","id":"C","permissions":[]},
                              {"name":"alice","id":"A-1","permissions":["kick","ban"]}])")
        .Args({"import", "new.json", "--replace"})
        .Out("changed  \"carol\" (#1): id \"\" -> \"C\"\n")
        .Out("changed  \"carol\" (#1): permissions revoked mute\n")
        .Out("order changed\n")
        .After(FileBytes({{"carol", "C", "", {}}, {"alice", "A-1", "alice-secret", {kKick, kBan}}})),
    Case("ImportCannotMatchRepeatedNames")
        .File(Edited(Trio(), [](auto& r) { r[2].name = "bob"; }))
        .With("new.csv", "name,id,permissions\nbob,,\nalice,A-1,\n")
        .Args({"import", "new.csv", "--replace"})
        .Err("no password to keep for \"bob\" (line 2): 2 admins in \"admindb\" have that name")
        .After(FileBytes({{"bob", "", "", {}}, {"alice", "A-1", "alice-secret", {}}})),
    Case("ImportGivenPasswordReplaces")
        .File(TrioBytes())
        .With("new.csv", "password,name,permissions,id\nfresh,bob,,B-2\n")
        .Args({"import", "new.csv", "--replace"})
        .Out("changed  \"bob\" (#1): password changed\n")
        .Never("fresh")
        .After(FileBytes({{"bob", "B-2", "fresh", {}}})),
    Case("ImportFromStandardInput")
        .Args({"import", "-", "--format", "csv"})
        .Input("name,id,permissions\nx,,all\n")
        .Err("no password to keep for \"x\" (line 2): no admin in \"admindb\" has that name")
        .After(FileBytes({{"x", "", "", AllPermissions()}})),
    Case("ImportCsvAsSpreadsheetsWriteIt") // byte order mark, CRLF, blanks in the header, commas
        .File(TrioBytes())
        .With("new.csv", "\xEF\xBB\xBFname , id,permissions\r\nalice,A-1,\"kick, ban\"\r\n")
        .Args({"import", "new.csv", "--replace"})
        .OutIs("removed  \"bob\" (was #2)\nremoved  \"carol\" (was #3)\n2 removed; written to \"admindb\"\n")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan}}})),
    Case("ImportEmptyListRemovesEveryone")
        .File(TrioBytes())
        .With("none.json", "[]")
        .Args({"import", "none.json", "--replace"})
        .After(FileBytes({})),
    Case("ImportChecksEveryRow")
        .File(TrioBytes())
        .With("bad.csv", "name,id,permissions\n"
                         "ok,,kick\n"
                         "toolong" +
                             Repeat("x", 14) +
                             ",,\n"
                             "wide中,,\n"
                             "p,,kick kik\n"
                             "short,\n")
        .Args({"import", "bad.csv"})
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: \"bad.csv\": line 3: name \"toolong" + Repeat("x", 14) +
             "\" is 21 bytes as stored; the limit is 20 (one byte per character in Windows-1252)\n")
        .Err("admindb: \"bad.csv\": line 4: name \"wide中\" contains 中 (U+4E2D)")
        .Err("admindb: \"bad.csv\": line 5: unknown permission \"kik\"")
        .Err("admindb: \"bad.csv\": line 6: 2 fields, but the header has 3\n")
        .Err("admindb: nothing imported: 4 problems in \"bad.csv\"\n"),
    Case("ImportJsonShape")
        .File(TrioBytes())
        .With("bad.json",
              R"([{"name":"a","id":"","permissions":[],"perms":[]}, {"id":"","permissions":["all"]}, 7])")
        .Args({"import", "bad.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("item 1: unknown key \"perms\"")
        .Err("item 2: \"name\" is missing")
        .Err("item 3: an admin must be a JSON object"),
    Case("ImportBrokenJson")
        .File(TrioBytes())
        .With("bad.json", "[{\"name\": }]")
        .Args({"import", "bad.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("not valid JSON: parse error at line 1, column 11"),
    Case("ImportUnclosedQuote")
        .File(TrioBytes())
        .With("bad.csv", "name,id,permissions\n\"open,,\n")
        .Args({"import", "bad.csv"})
        .Exit(1)
        .ManyErrorLines()
        .Err("line 2: a quoted field is not closed"),
    Case("ImportRefusesThousandAndOne")
        .File(TrioBytes())
        .With("many.csv",
              [] {
                  // A lambda called on the spot, so that the generated text can stand inside the
                  // table. It yields a0 to a1000, which is 1001 admins, each with an empty id and
                  // no permissions; nothing but their number is wrong.
                  std::string csv = "name,id,permissions\n";
                  for (int i = 0; i < 1001; ++i)
                      csv += "a" + std::to_string(i) + ",,\n";
                  return csv;
              }())
        .Args({"import", "many.csv"})
        .Exit(1)
        .ManyErrorLines()
        .Err("1001 admins; the list holds at most 1000"),
    Case("DiffTellsChanges")
        .File(TrioBytes())
        .With("other", Text(Edited(Trio(),
                                   [](auto& r) {
                                       // Diff must say that the password changed without showing
                                       // the old or the new one. The new value is "changed", a
                                       // word the report itself uses, so the case forbids it with
                                       // its closing quote, as it would look if quoted.
                                       r[0].password = "changed";
                                       // Takes bob out, which moves carol from #3 to #2. No line
                                       // is expected for carol: a move caused by a removal is not
                                       // reported as a change.
                                       r.erase(r.begin() + 1);
                                       // Added after the removal, so erin is the third in the new
                                       // list and is reported as #3, not #4.
                                       r.push_back({"erin", "E", "", {kBan}});
                                   })))
        .Args({"diff", "other"})
        .OutIs("removed  \"bob\" (was #2)\n"
               "changed  \"alice\" (#1): password changed\n"
               "added    \"erin\" (#3): id \"E\", no password, permissions ban\n"
               "1 added, 1 removed, 1 changed\n")
        .Never("changed\"")
        .Never("secret"),
    Case("DiffSame")
        .File(TrioBytes())
        .With("copy", Text(TrioBytes()))
        .Args({"diff", "copy"})
        .OutIs("no differences\n"),
    Case("DiffMissingOther")
        .File(TrioBytes())
        .Args({"diff", "nope"})
        .Exit(1)
        .Err("cannot open \"nope\": No such file or directory"),
    // An export is compared as import would take it, whichever way it is told apart: by its name, by
    // its content, or by --format. Without passwords each admin keeps the one it has.
    Case("DiffWithItsJsonExport")
        .File(TrioBytes())
        .With("all.json", kTrioJson)
        .Args({"diff", "all.json"})
        .OutIs("no differences\n"),
    Case("DiffWithItsCsvExport")
        .File(TrioBytes())
        .With("all.CSV", kTrioCsv)
        .Args({"diff", "all.CSV"})
        .OutIs("no differences\n"),
    Case("DiffWithJsonByContent")
        .File(TrioBytes())
        .With("backup", kTrioJson)
        .Args({"diff", "backup"})
        .OutIs("no differences\n"),
    Case("DiffWithCsvByContent")
        .File(TrioBytes())
        .With("backup", kTrioCsv)
        .Args({"diff", "backup"})
        .OutIs("no differences\n"),
    Case("DiffWithAnExportFromStandardInput")
        .File(TrioBytes())
        .Args({"diff", "-"})
        .Input(kTrioCsv)
        .OutIs("no differences\n"),
    Case("DiffFormatOverridesTheName")
        .File(TrioBytes())
        .With("all.json", kTrioCsv)
        .Args({"diff", "all.json", "--format", "csv"})
        .OutIs("no differences\n"),
    Case("DiffWithAnExportTellsChanges")
        .File(TrioBytes())
        .With("all.csv", "name,id,password,permissions\nalice,A-1,new-secret,kick\ncarol,,,mute\ndave,D,,\n")
        .Args({"diff", "all.csv"})
        .OutIs("removed  \"bob\" (was #2)\n"
               "changed  \"alice\" (#1): permissions revoked ban\n"
               "changed  \"alice\" (#1): password changed\n"
               "added    \"dave\" (#3): id \"D\", no password, permissions none\n"
               "1 added, 1 removed, 1 changed\n")
        .Never("secret"),
    // Nothing that is neither an admin file nor an export is compared.
    Case("DiffRefusesText")
        .File(TrioBytes())
        .With("notes.txt", "remember to add bob\n")
        .Args({"diff", "notes.txt"})
        .Exit(1)
        .ManyErrorLines()
        .OutIs("")
        .Err("nothing was compared: ")
        .Err("read as a CSV export; OTHER_FILE is an admin file, or an export in JSON or CSV"),
    Case("DiffRefusesBrokenJson")
        .File(TrioBytes())
        .With("all.json", "[{\"name\":\"alice\",\"id\"")
        .Args({"diff", "all.json"})
        .Exit(1)
        .ManyErrorLines()
        .OutIs("")
        .Err("not valid JSON")
        .Err("read as a JSON export"),
    Case("DiffRefusesADamagedAdminFile")
        .File(TrioBytes())
        .With("other", Text(Shortened(TrioBytes(), 1)))
        .Args({"diff", "other"})
        .Exit(1)
        .OutIs("")
        .Err("\"other\" is damaged: ")
        .Err("nothing was compared"),
    Case("DiffRefusesBinaryGarbage")
        .File(TrioBytes())
        .With("other", std::string("\x02\x00\x00\x00\xFF\x13garbage", 13))
        .Args({"diff", "other"})
        .Exit(1)
        .OutIs("")
        .Err("is damaged"),
    Case("DiffFormatIsNotForAVersion")
        .File(TrioBytes())
        .Args({"diff", "@1", "--format", "json"})
        .Exit(2)
        .Err("--format is for an export"),
    Case("ImportCsvWithoutFinalNewline")
        .File(TrioBytes())
        .Args({"import", "--format", "csv", "-", "--dry-run"})
        .Input("name,id,permissions\nalice,A-1,kick ban\nbob,B-2,\ncarol,,mute ban")
        .Out("changed  \"carol\" (#3): permissions granted ban\n"),
    Case("ImportProblemsInRowOrder") // line 2 is refused while storing, line 3 while parsing
        .File(TrioBytes())
        .Args({"import", "--format", "csv", "-"})
        .Input("name,id,permissions\nwide\u4E2D,,\nb,,kik\n")
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: line 2: name \"wide\u4E2D\" contains \u4E2D (U+4E2D), which "
             "Windows-1252 "
             "cannot store\n"
             "admindb: standard input: line 3: unknown permission \"kik\"")
        .Err("nothing imported: 2 problems in standard input\n"),
};
// In the reports, a removed admin is numbered by its place in the old list ("was #2"), a changed
// or an added one by its place in the new one. ImportDryRunWritesNothing shows both: bob was #2,
// and dave becomes #2 of the list alice, dave.
INSTANTIATE_TEST_SUITE_P(Interchange, CommandLine, testing::ValuesIn(kInterchange), CaseName);

// ---------------------------------------------------------------------------------------------
// import at its bounds: each bound is met exactly and then passed by one

std::string NumberedCsv(int n)
{
    // The password column is included, so that an import has no password to look up and gives no
    // warning for the thousand rows.
    std::string csv = "name,id,password,permissions\n";
    // Fields are joined without quoting, so the numbered records must not hold commas, quotes or
    // line breaks. The last column is left empty for every row: ThousandAdmins expects the bytes
    // of the same records back, which works only as long as those have no permissions.
    for (const RecordFields& r : testing_support::NumberedRecords(n))
        csv += r.name + "," + r.id + "," + r.password + ",\n";
    return csv;
}

// admin0, admin1, ... without ids, passwords or permissions, and the CSV that imports them.
std::vector<RecordFields> NamesOnly(int n)
{
    // Starts from the numbered records so that the names are the same in both, then empties the
    // other fields. The result is what importing NamesCsv(n) into a missing file must write.
    std::vector<RecordFields> records = testing_support::NumberedRecords(n);
    for (RecordFields& r : records)
        r.id = r.password = "";
    return records;
}

std::string NamesCsv(int n)
{
    std::string csv = "name,id,permissions\n";
    for (const RecordFields& r : NamesOnly(n))
        csv += r.name + ",,\n";
    return csv;
}

// One admin whose permissions name kick over and over: `values` JSON values in all (the array, the
// object, its name, id and permissions, then the names).
std::string JsonOfValues(int values)
{
    // Five values are there before the first kick: the array, the object, and the values of name,
    // id and permissions. JsonOfValues(100000) therefore adds 99995 kicks, and 100001 adds one
    // more. Keys are not counted. `values` must be at least 5, since fewer cannot be produced.
    std::string json = R"([{"name":"a","id":"","permissions":[)";
    // The first name gets no comma before it, since a comma right after the bracket would be a
    // syntax error and the case would fail for the wrong reason. Repeating kick is harmless: the
    // admin ends up with it once.
    for (int i = 0; i < values - 5; ++i)
        json += i == 0 ? "\"kick\"" : ",\"kick\"";
    return json + "]}]";
}

// Blanks after the last bracket are legal JSON, so the text keeps its meaning while its size is
// set to the byte. `size` must not be smaller than the text, as resize() would then cut it. The
// bound of 4 MiB is 4194304 bytes; the cases use that and one more.
std::string PaddedTo(std::string json, std::size_t size)
{
    json.resize(size, ' ');
    return json;
}

// A CSV header with one column twice.
std::vector<Case> RepeatedColumnCases()
{
    std::vector<Case> cases;
    // The list holds C strings. Making each a std::string here is what lets the + on the next line
    // join it to the prefix.
    for (const std::string column : {"name", "id", "password", "permissions"}) {
        std::string name = "HeaderRepeats" + column;
        // "HeaderRepeats" has 13 characters, so index 13 is the first letter of the column:
        // "HeaderRepeatsname" becomes "HeaderRepeatsName". Whoever changes the prefix has to
        // change the index with it. The cast to unsigned char is needed because toupper is
        // undefined for negative values.
        name[13] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[13])));
        // The repeated column comes fifth and the row has five fields as well, so that the number
        // of fields agrees and the header is the one thing left to complain about.
        cases.push_back(Case(name)
                            .File(TrioBytes())
                            .Args({"import", "--format", "csv", "-"})
                            .Input("name,id,password,permissions," + column + "\nalice,A-1,pw,kick,x\n")
                            .Exit(1)
                            .ManyErrorLines()
                            .Err("line 1: the column \"" + column + "\" appears twice"));
    }
    return cases;
}

// The bounds come in pairs, one met and one passed by a single step: 1000 and 1001 admins, 4194304
// and 4194305 bytes, 100000 and 100001 values. The accepted half needs After(), since it rewrites
// the file; the refused half relies on the comparison with Trio. An oversized file is answered
// with a single line, while problems found in the content come with a closing count.
const std::vector<Case> kImportBounds = {
    Case("ThousandAdmins")
        .File(TrioBytes())
        .With("many.csv", NumberedCsv(1000))
        .Args({"import", "many.csv", "--replace"})
        .After(testing_support::NumberedFileBytes(1000)),
    Case("ThousandAndOneAdmins")
        .File(TrioBytes())
        .With("many.csv", NumberedCsv(1001))
        .Args({"import", "many.csv"})
        .Exit(1)
        .ManyErrorLines()
        .Err("1001 admins; the list holds at most 1000"),
    Case("FourMiB")
        .File(TrioBytes())
        .With("big.json", PaddedTo(R"([{"name":"bob","id":"B-2","permissions":[]}])", 4 * 1024 * 1024))
        .Args({"import", "big.json", "--replace"})
        .After(FileBytes({{"bob", "B-2", "bob-secret", {}}})),
    Case("FourMiBAndOneByte")
        .File(TrioBytes())
        .With("big.json", PaddedTo("[]", 4 * 1024 * 1024 + 1))
        .Args({"import", "big.json"})
        .Exit(1)
        .Err("\"big.json\" is larger than 4 MiB"),
    Case("HundredThousandJsonValues")
        .File(TrioBytes())
        .With("many.json", JsonOfValues(100000))
        .Args({"import", "many.json", "--replace"})
        .After(FileBytes({{"a", "", "", {kKick}}})),
    Case("HundredThousandAndOneJsonValues")
        .File(TrioBytes())
        .With("many.json", JsonOfValues(100001))
        .Args({"import", "many.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("more than 100000 values"),
    // A row with every field empty but the name's comma is an admin, not a blank line.
    Case("CsvRowWithEmptyName")
        .File(TrioBytes())
        .Args({"import", "--format", "csv", "-", "--replace"})
        .Input("name,id,permissions\nalice,A-1,kick ban\n,E-5,kick\n,,\n")
        .Out("added    \"\" (#2): id \"E-5\", no password, permissions kick\n")
        .Out("added    \"\" (#3): id \"\", no password, permissions none\n")
        .After(FileBytes(
            {{"alice", "A-1", "alice-secret", {kKick, kBan}}, {"", "E-5", "", {kKick}}, {"", "", "", {}}})),
    Case("NullPasswordIsNoPassword")
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(R"([{"name":"alice","id":"A-1","password":null,"permissions":["kick","ban"]}])")
        .Never("must be a string")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan}}})),
};
INSTANTIATE_TEST_SUITE_P(ImportBounds, CommandLine, testing::ValuesIn(kImportBounds), CaseName);
// The function runs when GoogleTest collects its tests, and ValuesIn copies the cases from the
// vector it returns, so the temporary may go away afterwards.
INSTANTIATE_TEST_SUITE_P(ImportHeader, CommandLine, testing::ValuesIn(RepeatedColumnCases()), CaseName);

// ---------------------------------------------------------------------------------------------
// import as a desired state: roles, merging, passwords on creation

constexpr int kNextlevel = 17;

// A fragment, not a document: the key and its value without the outer braces, for State() to paste
// in. Senior holds what moderator does and ban besides, so alice, who has kick and ban, gains just
// mute from it.
const std::string kRoles = R"("roles": {"moderator": ["kick", "mute"], "senior": ["kick", "mute", "ban"]})";

// Builds the text of a desired state. `admins` is the inside of the array, one or more objects
// divided by commas; `roles` is a complete "roles" member or empty. State(x, "") gives {"admins":
// [x]}, with no roles at all rather than an empty set of them.
std::string State(const std::string& admins, const std::string& roles = kRoles)
{
    // The comma is written only if something stands before it, since JSON allows none at the start
    // of an object. The parentheses matter too: without them the + would be taken into the
    // condition.
    return "{" + roles + (roles.empty() ? "" : ", ") + "\"admins\": [" + admins + "]}";
}

// Admins are called items in the messages and counted from 1. A role's permissions are added to
// the admin's own; with neither key given, the admin keeps what it has. ProblemsInTheirOrder has
// 11: two keys at the top, two roles, and for the one item its five known keys and two unknown
// ones. KeepUnlistedPastThousand starts with 999, of which admin5 is one, so x and y bring it to
// 1001.
const std::vector<Case> kDesiredState = {
    Case("RolesGrantTheirPermissions")
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["senior"]},
                        {"name": "bob", "id": "B-2", "roles": ["moderator"], "permissions": ["nextlevel"]})"))
        .Out("changed  \"alice\" (#1): permissions granted mute\n")
        .Out("changed  \"bob\" (#2): permissions granted kick mute nextlevel\n")
        .Out("removed  \"carol\" (was #3)\n")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan, kMute}},
                          {"bob", "B-2", "bob-secret", {kKick, kMute, kNextlevel}}})),
    Case("AdminsWithoutRoles")
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(State(R"({"name": "carol", "id": "", "permissions": ["mute"]})", ""))
        .After(FileBytes({{"carol", "", "", {kMute}}})),
    Case("UnknownRole")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["senior"]},
                        {"name": "bob", "id": "B-2", "roles": ["modrator"]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("standard input: item 2: unknown role \"modrator\"\n")
        .Err("nothing imported: 1 problem in standard input"),
    Case("RoleWithUnknownPermission")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["senior"]})",
                     R"("roles": {"senior": ["kick", "bam"]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("standard input: role \"senior\": unknown permission \"bam\"\n")
        .Err("nothing imported: 1 problem in standard input"),
    Case("RoleDefinedTwice")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["senior"]})",
                     R"("roles": {"senior": ["kick"], "senior": ["ban"]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("the role \"senior\" is defined twice"),
    Case("RolesOfAListWithoutRoles")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(R"([{"name": "alice", "id": "A-1", "roles": ["senior"]}])")
        .Exit(1)
        .ManyErrorLines()
        .Err("item 1: unknown role \"senior\"; roles are defined in \"roles\" beside \"admins\""),
    Case("NeitherPermissionsNorRolesKeepsThem")
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(State(R"({"name": "alice", "id": "A-1"})"))
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan}}})),
    Case("StateWithUnknownKey")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(R"({"admins": [], "groups": {}})")
        .Exit(1)
        .ManyErrorLines()
        .Err("unknown key \"groups\" at the top; the keys are roles and admins"),
    Case("StateWithoutAdmins")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input("{" + kRoles + "}")
        .Exit(1)
        .ManyErrorLines()
        .Err("\"admins\" is missing"),
    Case("StateNestedTooDeep")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "", "permissions": [["kick"]]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("item 1: nested deeper than a desired state is"),
    // The admins are read as they come, so roles given after them must still reach them.
    Case("RolesAfterTheAdmins")
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(R"({"admins": [{"name": "alice", "id": "A-1", "roles": ["senior"]}],
                   "roles": {"senior": ["kick", "mute", "ban"]}})")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan, kMute}}})),
    Case("UnknownRoleBeforeTheRoles")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(R"({"admins": [{"name": "alice", "id": "A-1", "roles": ["senior", "ghost"]}],
                   "roles": {"senior": ["kick"]}})")
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: item 1: unknown role \"ghost\"\n"
             "admindb: nothing imported: 1 problem in standard input"),
    // Not names at all: one problem, and none for the names it does hold.
    Case("RoleNamesWithANumber")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["ghost", 5]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: item 1: \"roles\" must be an array of role names\n"
             "admindb: nothing imported: 1 problem in standard input"),
    Case("RolePermissionsWithANumber")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "alice", "id": "A-1", "roles": ["senior"]})",
                     R"("roles": {"senior": ["bam", 1]})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: role \"senior\": must be an array of permission names\n"
             "admindb: nothing imported: 1 problem in standard input"),
    // An admin's problems in the order of its keys as documented, whatever the order of the text;
    // those of the whole input first, unknown keys by name, then the roles by name.
    Case("ProblemsInTheirOrder")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(R"({"zeta": 1, "admins": [{"zz": 0, "roles": [1], "permissions": ["bam"], "aa": 0,
                                          "password": 1, "id": 2, "name": 3}],
                   "roles": {"b": ["x"], "a": 5}, "alpha": 2})")
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: unknown key \"alpha\" at the top; the keys are roles and admins\n"
             "admindb: standard input: unknown key \"zeta\" at the top; the keys are roles and admins\n"
             "admindb: standard input: role \"a\": must be an array of permission names\n"
             "admindb: standard input: role \"b\": unknown permission \"x\"\n"
             "admindb: standard input: item 1: \"name\" must be a string\n"
             "admindb: standard input: item 1: \"id\" must be a string; leave the key out to keep the "
             "admin's id\n"
             "admindb: standard input: item 1: \"password\" must be a string\n"
             "admindb: standard input: item 1: unknown permission \"bam\"\n"
             "admindb: standard input: item 1: \"roles\" must be an array of role names\n"
             "admindb: standard input: item 1: unknown key \"aa\"; the keys are name, id, password, "
             "permissions and roles\n"
             "admindb: standard input: item 1: unknown key \"zz\"; the keys are name, id, password, "
             "permissions and roles\n"
             "admindb: nothing imported: 11 problems in standard input"),
    Case("UnknownKeyTwiceInAnAdmin")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(State(R"({"name": "a", "id": "", "permissions": [], "x": 1, "x": 2})"))
        .Exit(1)
        .ManyErrorLines()
        .Err("admindb: standard input: item 1: the key \"x\" appears twice in one object\n"),
    Case("KeepUnlistedMerges")
        .File(TrioBytes())
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "dave", "id": "D-4", "password": "dave-pw", "permissions": []},
                   {"name": "bob", "id": "B-9", "permissions": ["kick"]}])")
        .OutIs("changed  \"bob\" (#2): id \"B-2\" -> \"B-9\"\n"
               "changed  \"bob\" (#2): permissions granted kick\n"
               "added    \"dave\" (#4): id \"D-4\", password set, permissions none\n"
               "1 added, 1 changed; written to \"admindb\"\n")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // Bob is changed where it stands, at #2, although the input lists it
                          // second to a newcomer. With --keep-unlisted the order of the input does
                          // not reorder the list, and bob's password stays because none is given.
                          r[1].id = "B-9", r[1].granted = {kKick};
                          // Dave comes first in the input but goes to the end of the list, behind
                          // carol, whom the input does not mention. Hence the #4 in the report.
                          r.push_back({"dave", "D-4", "dave-pw", {}});
                      })),
    Case("KeepUnlistedWithNothingNew")
        .File(TrioBytes())
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "carol", "id": "", "permissions": ["mute"]}])")
        .OutIs("no changes; nothing written\n"),
    Case("KeepUnlistedNeedsEachNameOnce")
        .File(TrioBytes())
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "dave", "id": "", "permissions": []},
                   {"name": "dave", "id": "", "permissions": []}])")
        .Exit(1)
        .ManyErrorLines()
        .Err("item 2: the name \"dave\" is given twice (also item 1)"),
    Case("KeepUnlistedCannotChooseBetweenNamesakes")
        .File(Edited(Trio(), [](auto& r) { r[2].name = "bob"; }))
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "bob", "id": "", "permissions": []}])")
        .Exit(1)
        .Err("2 admins in \"admindb\" are named \"bob\" (#2, #3), so --keep-unlisted cannot tell which "
             "one item 1 means"),
    Case("KeepUnlistedPastThousand")
        .File(testing_support::NumberedFileBytes(999))
        .Args({"import", "-", "--keep-unlisted"})
        .Input(
            R"([{"name": "admin5", "id": "", "permissions": []}, {"name": "x", "id": "", "permissions": []},
                   {"name": "y", "id": "", "permissions": []}])")
        .Exit(1)
        .Err("the list would hold 1001 admins; it holds at most 1000"),
    Case("PasswordsOnCreate")
        .File(TrioBytes())
        .Args({"import", "-", "--passwords", "on-create", "--replace"})
        .Input(R"([{"name": "alice", "id": "A-1", "password": "new", "permissions": ["kick", "ban"]},
                   {"name": "dave", "id": "", "password": "dave-pw", "permissions": []}])")
        .Never("password changed")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan}}, {"dave", "", "dave-pw", {}}})),
    Case("PasswordsAlways")
        .File(TrioBytes())
        .Args({"import", "-", "--passwords", "always", "--replace"})
        .Input(R"([{"name": "alice", "id": "A-1", "password": "new", "permissions": ["kick", "ban"]}])")
        .Out("changed  \"alice\" (#1): password changed\n")
        .After(FileBytes({{"alice", "A-1", "new", {kKick, kBan}}})),
    Case("PasswordsUnknownWhen")
        .File(TrioBytes())
        .Args({"import", "-", "--passwords", "sometimes"})
        .Exit(2)
        .Err("unknown value \"sometimes\"; give always or on-create"),
    // One warning per admin would bury everything else: the first few, then how many more.
    Case("ManyWarningsAreCounted")
        .Args({"import", "--format", "csv", "-"})
        .Input(NamesCsv(1000))
        .Err("no password to keep for \"admin4\" (line 6)")
        .Never("no password to keep for \"admin5\"")
        .Err(
            "admindb: warning: ... and 995 more admins with no password to keep; their passwords are empty\n")
        .ErrAtMost(1200)
        .After(FileBytes(NamesOnly(1000))),
    Case("QuietSilencesCountedWarnings")
        .Args({"import", "--quiet", "--format", "csv", "-"})
        .Input(NamesCsv(1000))
        .Never("warning")
        .After(FileBytes(NamesOnly(1000))),
};
INSTANTIATE_TEST_SUITE_P(DesiredState, CommandLine, testing::ValuesIn(kDesiredState), CaseName);

// ---------------------------------------------------------------------------------------------
// import and the admins FILE does not list: removed only when asked

const std::string kOnlyAlice = R"([{"name": "alice", "id": "A-1", "permissions": ["kick", "ban"]}])";

// An import that would drop an admin fails unless --replace or --keep-unlisted says what is meant,
// and a dry run fails in the same way, so that it foretells what the real run would do. Giving
// both options is a usage error with status 2; being refused for want of one is status 1.
const std::vector<Case> kImportRemoval = {
    Case("RefusedWithoutReplace")
        .File(TrioBytes())
        .With("one.json", kOnlyAlice)
        .Args({"import", "one.json"})
        .Exit(1)
        .Err("admindb: the import would remove 2 admins that \"one.json\" does not list: \"bob\" (#2), "
             "\"carol\" (#3); give --replace to remove them, or --keep-unlisted to keep them. Nothing was "
             "written\n"),
    Case("RefusedInADryRunToo")
        .File(TrioBytes())
        .Args({"import", "-", "--dry-run", "--json"})
        .Input(kOnlyAlice)
        .Exit(1)
        .Err("would remove 2 admins that standard input does not list")
        .Never("dry run"),
    // The names as admindb shows them, and only the first few of a long list.
    Case("RefusalNamesFiveEscaped")
        .File(FileBytes({{"a\x1B[2J", "", "", {}},
                         {"b", "", "", {}},
                         {"c", "", "", {}},
                         {"d", "", "", {}},
                         {"e", "", "", {}},
                         {"f", "", "", {}},
                         {"g", "", "", {}}}))
        .Args({"import", "-", "--format", "csv"})
        .Input("name\n")
        .Exit(1)
        .Err("would remove 7 admins that standard input does not list: \"a\\x1B[2J\" (#1), \"b\" (#2), "
             "\"c\" (#3), \"d\" (#4), \"e\" (#5) and 2 more; give --replace")
        .Never("\"f\""),
    Case("OneAdminIsIt")
        .File(FileBytes({{"alice", "A-1", "", {}}, {"bob", "", "", {}}}))
        .Args({"import", "-"})
        .Input(R"([{"name": "alice"}])")
        .Exit(1)
        .Err("would remove 1 admin that standard input does not list: \"bob\" (#2); give --replace to "
             "remove it, or --keep-unlisted to keep it."),
    Case("ReplaceRemoves")
        .File(TrioBytes())
        .With("one.json", kOnlyAlice)
        .Args({"import", "one.json", "--replace"})
        .OutIs("removed  \"bob\" (was #2)\nremoved  \"carol\" (was #3)\n2 removed; written to \"admindb\"\n")
        .After(FileBytes({{"alice", "A-1", "alice-secret", {kKick, kBan}}})),
    Case("KeepUnlistedKeeps")
        .File(TrioBytes())
        .With("one.json", R"([{"name": "dave", "id": "", "permissions": []}])")
        .Args({"import", "one.json", "--keep-unlisted"})
        .After(Edited(Trio(),
                      [](auto& r) {
                          // Trio stays whole and dave follows it. The same input without
                          // --keep-unlisted would drop all three and be refused.
                          r.push_back({"dave", "", "", {}});
                      })),
    // Changing, adding and reordering remove nobody: no option is needed.
    Case("RemovingNobodyNeedsNoOption")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input(R"([{"name": "carol"}, {"name": "bob", "id": "B-3"}, {"name": "alice"},
                   {"name": "dave", "permissions": ["mute"]}])")
        .Out("order changed\n")
        .After(FileBytes({{"carol", "", "", {kMute}},
                          {"bob", "B-3", "bob-secret", {}},
                          {"alice", "A-1", "alice-secret", {kKick, kBan}},
                          {"dave", "", "", {kMute}}})),
    Case("ReplaceAndKeepUnlisted")
        .File(TrioBytes())
        .Args({"import", "-", "--replace", "--keep-unlisted"})
        .Input(kOnlyAlice)
        .Exit(2)
        .Err("admindb: import: --replace removes the admins FILE does not list and --keep-unlisted keeps "
             "them; give one\n"),
};
// RefusalNamesFiveEscaped imports a CSV that is only a header, which is a valid list of nobody, so
// all 7 admins would go. Five are named and the last two counted as "2 more", which is why "f"
// must not appear.
INSTANTIATE_TEST_SUITE_P(ImportRemoval, CommandLine, testing::ValuesIn(kImportRemoval), CaseName);

// ---------------------------------------------------------------------------------------------
// import changes only what a row gives

const std::vector<Case> kImportKeeps = {
    // No id, no permissions: kept, with the password; an admin added gets them empty.
    Case("JsonKeysLeftOut")
        .File(TrioBytes())
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "alice"}, {"name": "bob", "permissions": ["mute"]},
                   {"name": "carol", "id": "C-3"}, {"name": "dave"}])")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // Bob gave permissions and nothing else, so the id B-2 and the password
                          // stay. There is no line for alice, r[0]: an object with just a name
                          // changes nothing.
                          r[1].granted = {kMute};
                          r[2].id = "C-3";
                          // Nobody in the file is called dave, so there is nothing to keep, and
                          // the keys left out become an empty id, no password and no permissions.
                          r.push_back({"dave", "", "", {}});
                      })),
    // Given empty is given: an empty id and no permissions replace the admin's.
    Case("JsonEmptyValuesReplace")
        .File(TrioBytes())
        .Args({"import", "-", "--keep-unlisted"})
        .Input(R"([{"name": "alice", "id": "", "permissions": []}, {"name": "carol", "roles": []}])")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // An empty string and an empty array are values like any other, in
                          // contrast to the case above, where the keys are missing. Alice loses
                          // the id and both permissions but keeps the password, for which no key
                          // was given.
                          r[0].id = "", r[0].granted = {};
                          // An empty list of roles counts as given, so it sets the permissions to
                          // none and mute goes. Carol's id was empty before and is not mentioned.
                          r[2].granted = {};
                      })),
    Case("CsvColumnsLeftOut")
        .File(TrioBytes())
        .Args({"import", "-", "--format", "csv"})
        .Input("permissions,name\nmute,alice\n,bob\nban,carol\n")
        .After(Edited(Trio(),
                      [](auto& r) {
                          // The columns may come in any order, and the ids and passwords stay
                          // because they have no column. Bob's row gives empty permissions, which
                          // is what bob already has, so only alice and carol differ from Trio. All
                          // three are listed, so no --replace is needed.
                          r[0].granted = {kMute};
                          r[2].granted = {kBan};
                      })),
    Case("CsvWithNameAlone")
        .File(TrioBytes())
        .Args({"import", "-", "--format", "csv"})
        .Input("name\ncarol\nalice\nbob\nerin\n")
        .After(FileBytes({Trio()[2], Trio()[0], Trio()[1], {"erin", "", "", {}}})),
    Case("CsvWithoutName")
        .File(TrioBytes())
        .Args({"import", "-", "--format", "csv"})
        .Input("id,permissions\nA-1,kick\n")
        .Exit(1)
        .ManyErrorLines()
        .Err("line 1: the header has no \"name\" column"),
};
// In CsvWithNameAlone the rows decide the order of the list and nothing else: carol, alice and bob
// keep their whole records at new places, and erin is new and empty.
INSTANTIATE_TEST_SUITE_P(ImportKeeps, CommandLine, testing::ValuesIn(kImportKeeps), CaseName);

// ---------------------------------------------------------------------------------------------
// import's reading of what is not an admin list: each read with --replace, where a misreading
// would remove every admin

Case Replaced(const std::string& name, const std::string& input)
{
    // Returns an unfinished case, so that the caller can go on with Err() and Never(). It sets no
    // After(), which makes the runner compare the file with Trio: if the input were taken for a
    // list after all, --replace would let the import remove admins, and the comparison would show
    // it.
    return Case(name)
        .File(TrioBytes())
        .Args({"import", "-", "--replace"})
        .Input(input)
        .Exit(1)
        .ManyErrorLines();
}

const std::vector<Case> kImportReading = {
    Replaced("JsonNull", "null").Err("the JSON must be an array of admins"),
    Replaced("JsonNumber", "7").Err("the JSON must be an array of admins"),
    Replaced("JsonString", R"("[]")").Err("the JSON must be an array of admins"),
    Replaced("AdminsTwice", R"({"admins": [{"name": "alice"}], "admins": []})")
        .Err("the key \"admins\" appears twice in one object"),
    Replaced("RolesTwice", R"({"roles": {"r": ["kick"]}, "admins": [], "roles": {}})")
        .Err("the key \"roles\" appears twice in one object"),
    Replaced("NullName", R"([{"name": null, "id": "A-1"}])").Err("item 1: \"name\" must be a string"),
    Replaced("NullId", R"([{"name": "alice", "id": null}])").Err("item 1: \"id\" must be a string"),
    // Cut at the NUL, the text would be a list of one.
    Replaced("JsonNul", std::string(R"([{"name": "alice"}])") + '\0' + R"(, {"name": "bob"}])")
        .Err("admindb: standard input: line 1: a NUL byte (byte 20)"),
    Replaced("JsonNulInAString", std::string(R"([{"name": "alice", "id": "A)") + '\0' + R"("}])")
        .Err("line 1: a NUL byte (byte 28)"),
    Case("CsvNul")
        .File(TrioBytes())
        .Args({"import", "-", "--format", "csv", "--replace"})
        .Input(std::string("name,id\nalice,A-1\nbob,B") + '\0' + "\n")
        .Exit(1)
        .ManyErrorLines()
        .Err("line 3: a NUL byte (byte 24)"),
    Case("UpperCaseCsvName")
        .File(TrioBytes())
        .With("IMPORT.CSV", "name,id\nalice,A-9\n")
        .Args({"import", "IMPORT.CSV", "--keep-unlisted"})
        .After(Edited(Trio(), [](auto& r) { r[0].id = "A-9"; })),
};
INSTANTIATE_TEST_SUITE_P(ImportReading, CommandLine, testing::ValuesIn(kImportReading), CaseName);

// An admin's own permissions and its roles' add up, whatever the order of the keys and of the
// roles and the admins.
std::vector<Case> RoleOrderCases()
{
    // The role gives ban and the admin's own list gives mute, two different permissions, so that a
    // result with only one of them shows which of the two sources was lost.
    const std::string roles = R"("roles": {"r": ["ban"]})";
    const std::vector<std::pair<std::string, std::string>> admins = {
        {"RolesFirst", R"({"name": "bob", "roles": ["r"], "permissions": ["mute"]})"},
        {"PermissionsFirst", R"({"name": "bob", "permissions": ["mute"], "roles": ["r"]})"},
    };
    std::vector<Case> cases;
    for (const auto& [order, admin] : admins) {
        // Two orders of the admin's keys and two of the top-level keys make four cases. The name
        // is put together from both, for example PermissionsFirstRolesDefinedLast, so each is
        // unique.
        for (const bool rolesLast : {false, true}) {
            const std::string list = "\"admins\": [" + admin + "]";
            // With `rolesLast` the admins come first in the text, and the name "r" is met before
            // it is defined. The outcome must be the same as in the other order.
            cases.push_back(Case(order + (rolesLast ? "RolesDefinedLast" : "RolesDefinedFirst"))
                                .File(TrioBytes())
                                .Args({"import", "-", "--keep-unlisted"})
                                .Input("{" + (rolesLast ? list + ", " + roles : roles + ", " + list) + "}")
                                .After(Edited(Trio(), [](auto& r) {
                                    // Bob had no permissions before, so these two are exactly what
                                    // the input gave. Alice and carol are not in the input and
                                    // stay because of --keep-unlisted.
                                    r[1].granted = {kBan, kMute};
                                })));
        }
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(ImportRoleOrder, CommandLine, testing::ValuesIn(RoleOrderCases()), CaseName);

// A JSON error inside a password quotes nothing of it; one elsewhere quotes what was read.
std::vector<Case> PasswordSyntaxErrorCases()
{
    // Four ways to break a JSON string from the inside: a raw control character, an escape that
    // does not exist, half of a surrogate pair and a byte that is not UTF-8. Each value starts
    // with "hunter", so any quoting of what was read up to the error would contain that word.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"Tab", "hunter\tsecret"},
        {"BadEscape", "hunter\\qsecret"},
        {"LoneSurrogate", "hunter\\ud800secret"},
        {"BadUtf8", "hunter\xFFsecret"},
    };
    std::vector<Case> cases;
    for (const auto& [name, password] : broken) {
        // The password is the only thing in the text with "hunter" in it, so its absence from both
        // streams shows that the message quotes nothing of the value. The message still says where
        // it stopped, as "a password, not shown".
        cases.push_back(
            Replaced("PasswordWith" + name, R"([{"name": "alice", "password": ")" + password + "\"}]")
                .Err("not valid JSON")
                .Err("last read: a password, not shown")
                .Never("hunter"));
        // The counterpart: the same broken text as an id is quoted. Without this half, the cases
        // above would also pass if the parser's message happened to quote nothing at all. The
        // expected text shows the opening quote of the JSON string, escaped, inside the quotes of
        // the message.
        cases.push_back(Replaced("IdWith" + name, R"([{"name": "alice", "id": ")" + password + "\"}]")
                            .Err("not valid JSON")
                            .Err("last read: \"\\\"hunter"));
    }
    // The closing quote is missing, so the string swallows the brackets and runs to the end of the
    // input.
    cases.push_back(Replaced("PasswordNotClosed", R"([{"name": "alice", "password": "huntersecret}])")
                        .Err("last read: a password, not shown")
                        .Never("hunter"));
    // Here the string does end, at the quote meant to open "id": the password reads as
    // "huntersecret, " and the error comes at the bare word behind it. The value was complete by
    // then, yet it must not be quoted. What the message says instead is left open, so only the
    // absence is checked.
    cases.push_back(Replaced("PasswordNotClosedBeforeNextKey",
                             R"([{"name": "alice", "password": "huntersecret, "id": "x"}])")
                        .Err("not valid JSON")
                        .Never("hunter"));
    // The library quotes what it read since the password began, up to the next string or number.
    cases.push_back(
        Replaced("PasswordThenBadLiteral", R"([{"name": "alice", "password": "huntersecret" tru}])")
            .Err("last read: a password, not shown")
            .Never("hunter"));
    // The same with the password given as an array, which is not even a valid type for it. The
    // text between "password" and the error still counts as the password, whatever brackets it
    // passed through.
    cases.push_back(
        Replaced("PasswordArrayThenBadLiteral", R"([{"name": "alice", "password": ["huntersecret"] tru}])")
            .Err("last read: a password, not shown")
            .Never("hunter"));
    // An ordinary literal instead of a raw one, because "\t" has to become a real tab here; in a
    // raw string it would be a backslash and a t, a valid escape. The error lies inside a string
    // that is itself inside the array.
    cases.push_back(
        Replaced("PasswordInAnArray", "[{\"name\": \"alice\", \"password\": [\"hunter\tsecret\"]}]")
            .Err("last read: a password, not shown")
            .Never("hunter"));
    return cases;
}
INSTANTIATE_TEST_SUITE_P(ImportPasswordErrors, CommandLine, testing::ValuesIn(PasswordSyntaxErrorCases()),
                         CaseName);

// ---------------------------------------------------------------------------------------------
// Where the file comes from: a mistyped folder, standard input, a pipe

// Every command on a file whose folder does not exist: a failure, never an empty list, and
// nothing created.
std::vector<Case> MissingFolderCases()
{
    // Both reading and writing commands are here, and check in both of its forms. For diff the
    // other file, admindb, does exist, so the failure can come only from the one named with
    // --file. An "import -" needs input to be judged by, which is why all of them get "[]".
    const std::vector<std::vector<std::string>> commands = {
        {"list"},         {"show", "#1"},      {"add", "x"},        {"set", "#1", "--id", "y"},
        {"remove", "#1"}, {"check"},           {"check", "--json"}, {"export"},
        {"import", "-"},  {"diff", "admindb"},
    };
    std::vector<Case> cases;
    for (const std::vector<std::string>& command : commands) {
        // Built from the letters alone, since a test name may not hold "#" or "-". A word without
        // letters adds nothing: {"show", "#1"} gives Show. The results must differ from one
        // another, so a new command needs at least one letter that sets it apart.
        std::string name; // "SetIdY" for set #1 --id y
        for (const std::string& word : command) {
            bool first = true;
            for (const char c : word) {
                // The first letter of a word is made a capital and the rest are copied. isalpha
                // and toupper are undefined for negative values, hence the casts.
                if (std::isalpha(static_cast<unsigned char>(c)))
                    name += first ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                // Stays true across leading signs, so that "--json" becomes Json: the two dashes
                // are passed over and the j is still the first letter.
                first = first && !std::isalpha(static_cast<unsigned char>(c));
            }
        }
        // The option goes before the command, where it is accepted as well as after it, so the
        // same two words can stand in front of each command in the list.
        std::vector<std::string> args{"--file", "nodir/admindb"};
        args.insert(args.end(), command.begin(), command.end());
        // Trio lies in the working directory under the default name. If the tool fell back to it
        // when the folder is missing, the command would succeed or change it, and either would
        // fail the case.
        cases.push_back(Case(name)
                            .File(TrioBytes())
                            .Args(args)
                            .Input("[]")
                            .Exit(1)
                            .Err("cannot read \"nodir/admindb\": the folder \"nodir\" does not exist"));
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(MissingFolder, CommandLine, testing::ValuesIn(MissingFolderCases()), CaseName);

// "./admindb" is the counterpart to the cases above: the folder exists and only the file is
// missing, so list shows an empty list and says why. Standard input as the admin file can be read
// and checked but not written, and only one side of a diff can be "-", as the stream can be read
// once. QuietKeepsErrors makes sure that --quiet drops warnings and nothing more.
const std::vector<Case> kStreams = {
    Case("MissingFileInAnExistingFolderIsEmpty")
        .Args({"--file", "./admindb", "list"})
        .OutIs("no admins\n")
        .Err("there is no file"),
    Case("ListFromStandardInput")
        .Args({"--file", "-", "list"})
        .Input(Text(TrioBytes()))
        .Out("#3  carol")
        .Never("there is no file"),
    Case("CheckFromStandardInput")
        .Args({"-f", "-", "check"})
        .Input(Text(Shortened(TrioBytes(), 1)))
        .Exit(1)
        .Out("standard input: 297 bytes, count 3: 1 error")
        .Err("standard input is damaged (1 error)"),
    Case("DiffWithStandardInput")
        .File(TrioBytes())
        .Args({"diff", "-"})
        .Input(Text(Edited(Trio(), [](auto& r) { r.pop_back(); })))
        .OutIs("removed  \"carol\" (was #3)\n1 removed\n"),
    Case("DiffBothFromStandardInput").Args({"-f", "-", "diff", "-"}).Exit(2).Err("only one of the two"),
    Case("StandardInputIsNeverWritten")
        .Args({"--file", "-", "add", "x"})
        .Input(Text(TrioBytes()))
        .Exit(1)
        .Err("standard input cannot be written back"),
    Case("QuietSilencesWarnings")
        .File(TrioBytes())
        .Args({"import", "--quiet", "-", "--replace"})
        .Input(R"([{"name":"dave","id":"","permissions":[]}])")
        .After(FileBytes({{"dave", "", "", {}}}))
        .Never("warning"),
    Case("QuietKeepsErrors")
        .File(TrioBytes())
        .Args({"-q", "show", "dave"})
        .Exit(1)
        .Err("no admin is named \"dave\""),
};
INSTANTIATE_TEST_SUITE_P(Streams, CommandLine, testing::ValuesIn(kStreams), CaseName);

// check --json has one shape whatever it finds: every key, null where there is nothing to tell.
struct CheckShape {
    // Doubles as the test's name, so it may hold only letters, digits and underscores and must be
    // unique in the table.
    std::string name;
    // Unset means that no admindb is written before the run, which is how the missing file comes
    // about.
    std::optional<Bytes> file;
    std::vector<std::string> args;
    // Zero for a file without errors. A nonzero value also makes the test expect an error about
    // the whole file as the first problem.
    int exitCode;
    bool read; // size, count and damaged are known
};

// GoogleTest finds this by the type's namespace and uses it to print the parameter. Without it a
// failure would show the raw bytes of the object.
std::ostream& operator<<(std::ostream& os, const CheckShape& c)
{
    return os << c.name;
}

// Holds no state: the sandbox is made in the test itself, so each shape starts from an empty
// folder.
class CheckJsonShape : public testing::TestWithParam<CheckShape> {};

// Ties three things together for each shape: which keys exist, which of them are null, and what
// the first problem looks like. Anyone who reads the report by program can then look a key up
// without asking first whether it is there.
TEST_P(CheckJsonShape, HasEveryKey)
{
    const CheckShape& c = GetParam();
    Sandbox box;
    if (c.file)
        box.Write("admindb", *c.file);
    const RunResult r = box.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Must parse for the failing shapes too: with --json the report goes to standard output even
    // when the exit status is 1 and an error line goes to standard error. Text that is not JSON
    // makes parse() throw, which fails the test.
    const nlohmann::json report = nlohmann::json::parse(r.out);
    for (const char* key : {"file", "size", "count", "damaged", "problems"})
        EXPECT_TRUE(report.contains(key)) << key << " in " << r.out;
    // Size, count and damaged are null together or not at all. A file that could not be read has
    // no verdict, so damaged must not be false there, which would pass for a sound file.
    // FileLevelProblem is the shape that was read and still fails, and it must carry all three.
    EXPECT_EQ(report["size"].is_null(), !c.read) << r.out;
    EXPECT_EQ(report["count"].is_null(), !c.read) << r.out;
    EXPECT_EQ(report["damaged"].is_null(), !c.read) << r.out;
    // With no problems the array is empty and this loop checks nothing, as for Clean. A key whose
    // value is null still counts as present.
    for (const nlohmann::json& problem : report["problems"]) {
        for (const char* key : {"severity", "index", "message"})
            EXPECT_TRUE(problem.contains(key)) << key << " in " << problem.dump();
    }
    // Applies to each failing entry in the table, since all of them are wrong as a whole. An entry
    // whose only error lies in one record would have that record's index and fail here, so adding
    // one means narrowing this condition.
    if (!c.read || c.exitCode != 0) { // a problem with the whole file has a null index
        // Fatal, because the next lines look at the first element.
        ASSERT_FALSE(report["problems"].empty());
        EXPECT_TRUE(report["problems"][0]["index"].is_null()) << r.out;
        EXPECT_EQ(report["problems"][0]["severity"], "error");
    }
}

// MissingFolder and Folder do have an intact admindb in the sandbox, so their nulls show that the
// path given with -f was used and not the default one.
INSTANTIATE_TEST_SUITE_P(
    Check, CheckJsonShape,
    testing::Values(CheckShape{"Clean", TrioBytes(), {"check", "--json"}, 0, true},
                    CheckShape{"FileLevelProblem", Shortened(TrioBytes(), 1), {"check", "--json"}, 1, true},
                    CheckShape{"MissingFile", std::nullopt, {"check", "--json"}, 1, false},
                    CheckShape{
                        "MissingFolder", TrioBytes(), {"-f", "no/admindb", "check", "--json"}, 1, false},
                    CheckShape{"Folder", TrioBytes(), {"-f", ".", "check", "--json"}, 1, false}),
    [](const testing::TestParamInfo<CheckShape>& info) { return info.param.name; });

// A list with everything that is easy to lose on the way: quotes, commas, a backslash, blanks at
// the ends, characters above 0x7F including the euro sign, every permission, empty fields.
std::vector<RecordFields> Awkward()
{
    // The tests below rely on the order: the second admin is addressed as "#2", José is #4, and
    // the third, "x", is the one whose permission byte is poked. The bytes 0x80, 0xE9 and 0xFF are
    // €, é and ÿ in Windows-1252, and 0x93 and 0x94 are curly quotes. "x" has nothing but a name,
    // to prove that empty fields come back empty.
    return {
        {"a,\"b", "id,\"1\"", "p,\"w", {kKick}},
        {" lead\\trail ", "\x80\xE9\xFF", "\xA0x ", AllPermissions()},
        {"x", "", "", {}},
        {"Jos\xE9", "line", "\x93q\x94", {kGetposition, kMute}},
    };
}

// Exports in one sandbox and imports in another, so that the text of the export is the only thing
// that can carry the data across. The comparison is byte for byte, which also covers the padding
// behind each string.
TEST(RoundTrip, EachFormatWithPasswordsRebuildsTheSameBytes)
{
    for (const char* format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        Sandbox from, to;
        from.Write("admindb", FileBytes(Awkward()));
        const RunResult exported = from.Run({"export", "--format", format, "--include-passwords"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        // The extension is what tells import the format here, as no --format is given: list.json
        // or list.csv.
        to.Write(std::string("list.") + format, exported.out);
        // The target starts with other admins, none of whom shares a name with the exported ones.
        // No password can then be kept from it by name, and each one in the result must have come
        // from the export.
        to.Write("admindb", TrioBytes());

        const RunResult imported = to.Run({"import", std::string("list.") + format, "--replace"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_TRUE(SameBytes(to.Read("admindb"), FileBytes(Awkward())));
        // Not even a warning: "x" has an empty password, but the export states it, and a password
        // given as empty is not one that is missing.
        EXPECT_EQ(imported.err, "");
    }
}

// The opposite of the test above: the export goes back over the file it came from, and what the
// text leaves out must be taken from the records still there. The name `a,"b` is 4 bytes long, so
// the J at offset 15 lies well behind its terminator. Byte 9 for ban is nonzero and counts as
// granted to "x".
TEST(RoundTrip, WithoutPasswordsKeepsWhatTheTextCannotCarry)
{
    // Bytes no export carries: an unusual permission byte and junk after a terminator.
    const Bytes original =
        Poked(Poked(FileBytes(Awkward()), 2, testing_support::kPermissionsOffset + kBan, 9), 0,
              testing_support::kNameOffset + 15, 'J');
    for (const char* format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        Sandbox box;
        box.Write("admindb", original);
        const std::string exportFile = std::string("list.") + format;
        const RunResult exported = box.Run({"export", "--format", format});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        // "p," is how the first admin's password begins, so finding it would mean that the export
        // gave the password away without being asked to.
        EXPECT_THAT(exported.out, Not(HasSubstr("p,")));
        box.Write(exportFile, exported.out);

        // Change the file, then import the export back over it.
        ASSERT_EQ(box.Run({"set", "#2", "--id", "changed", "--password-stdin"}, Input("new-pw\n")).exitCode,
                  0);
        // The argument is UTF-8 and the stored name has the single byte 0xE9, so the name must be
        // converted before it can match.
        ASSERT_EQ(box.Run({"set", "José", "--revoke", "all"}).exitCode, 0);
        // Comes last of the three changes, because the first one addresses an admin as "#2": with
        // #1 already gone, that number would mean "x".
        ASSERT_EQ(box.Run({"remove", "#1"}).exitCode, 0);

        // Needs neither --replace nor --keep-unlisted: the three admins still in the file are all
        // listed in the export, so nobody would be removed.
        const RunResult imported = box.Run({"import", exportFile});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        // The whole output, so that what is missing counts as well: no line for "x", which is
        // unchanged at #3, and no mention of the password set a moment ago, since the export has
        // none to compare it with. The places are those of the new list, with the returned admin
        // at #1 again.
        EXPECT_EQ(imported.out,
                  "added    \"a,\\\"b\" (#1): id \"id,\\\"1\\\"\", no password, permissions kick\n"
                  "changed  \" lead\\\\trail \" (#2): id \"changed\" -> \"€éÿ\"\n"
                  "changed  \"José\" (#4): permissions granted getposition mute\n"
                  "1 added, 2 changed; written to \"admindb\"\n");
        // The removed admin comes back without its password; the others keep theirs, the new one
        // included, and "x" keeps its byte 9.
        EXPECT_THAT(imported.err, HasSubstr("no password to keep for \"a,\\\"b\" (" +
                                            std::string(format[0] == 'j' ? "item 1" : "line 2") +
                                            "): no admin in \"admindb\" has that name"));
        // Starts from what was exported and changes only the two passwords, because the import
        // undoes the other edits: the id "changed" and José's revoked permissions.
        std::vector<RecordFields> expected = Awkward();
        expected[0].password = "";
        expected[1].password = "new-pw";
        // Only the 9 is put back, not the J. The junk byte belonged to the record that was
        // removed, and the admin that replaced it was built anew from the text, with clean
        // padding.
        EXPECT_TRUE(SameBytes(box.Read("admindb"),
                              Poked(FileBytes(expected), 2, testing_support::kPermissionsOffset + kBan, 9)));

        // Importing it again changes nothing and leaves the file alone.
        const RunResult again = box.Run({"import", exportFile});
        EXPECT_EQ(again.out, "no changes; nothing written\n");
    }
}

// ---------------------------------------------------------------------------------------------
// The command line itself

const std::vector<Case> kUsage = {
    Case("Version").Args({"--version"}).OutIs(std::string("admindb ") + ADMINDB_VERSION + "\n"),
    Case("Help").Args({"--help"}).Out("Usage: admindb").Out("list").Out("import").Out("Exit status"),
    Case("ListHelp").Args({"list", "--help"}).Out("admindb list").Out("--json"),
    Case("ShowHelp").Args({"show", "--help"}).Out("ADMIN").Out("--show-password"),
    Case("AddHelpNamesPermissions").Args({"add", "--help"}).Out("--password-stdin").Out("locationdamage"),
    Case("SetHelp").Args({"set", "--help"}).Out("--revoke").Out("--name"),
    Case("RemoveHelp").Args({"remove", "--help"}).Out("ADMIN"),
    Case("CheckHelp").Args({"check", "--help"}).Out("Warnings"),
    Case("ExportHelp").Args({"export", "--help"}).Out("--include-passwords"),
    Case("ImportHelp").Args({"import", "--help"}).Out("--dry-run"),
    Case("DiffHelp").Args({"diff", "--help"}).Out("OTHER_FILE"),
    Case("NoCommand").Args({}).Exit(2).Err("admindb --help"),
    // A reason is checked with the command line, before the writers' turn: nothing is written.
    Case("ReasonTooLong")
        .File(TrioBytes())
        .Args({"set", "bob", "--grant", "ban", "--reason", Repeat("x", 1001)})
        .Exit(2)
        .Err("the reason is 1001 bytes; at most 1000 are kept"),
    Case("ReasonOfTheLongestLength")
        .File(TrioBytes())
        .Args({"remove", "bob", "--reason", Repeat("\xC3\xA9", 500)})
        .Out("removed  \"bob\"")
        .After(FileBytes({Trio()[0], Trio()[2]})),
    Case("ReasonOnTwoLines")
        .File(TrioBytes())
        .Args({"add", "dave", "--reason", "one\ntwo"})
        .Exit(2)
        .Err("control character (U+000A)"),
    Case("ReasonWithAnEscapeSequence")
        .Args({"import", "-", "--reason", "\x1B[2Jcleared"})
        .Exit(2)
        .Err("control character (U+001B)")
        .Never("\x1B[2J"),
    Case("ReasonOnlyWhereAWriteIs").File(TrioBytes()).Args({"list", "--reason", "x"}).Exit(2),
    Case("LogWithoutAnyWrite").Args({"log"}).Out("no writes logged in"),
    Case("LogOfANameThatCannotBeStored").Args({"log", Repeat("n", 21)}).Exit(1).Err("the limit is 20"),
    Case("UnknownCommand").Args({"frobnicate"}).Exit(2).Err("unknown command \"frobnicate\""),
    Case("HelpCommand").Args({"help"}).Out("Usage: admindb").Out("import").Out("Exit status"),
    Case("HelpForACommand").Args({"help", "import"}).Out("Usage: admindb import").Out("--dry-run"),
    Case("HelpForAnUnknownCommand").Args({"help", "frob"}).Exit(2).Err("help: unknown command \"frob\""),
    // Both lists are the commands the help lists, the last ones included, and no hidden one.
    Case("UnknownCommandListsEveryCommand")
        .Args({"frob"})
        .Exit(2)
        .Err("the commands are list, show, add, set, remove, check, export, import, diff, history, log, "
             "restore, "
             "undo and help (see")
        .Never("completion")
        .Never("manual"),
    Case("HelpForAnUnknownCommandListsEveryCommand")
        .Args({"help", "frob"})
        .Exit(2)
        .Err("the commands are list, show, add, set, remove, check, export, import, diff, history, log, "
             "restore, "
             "undo and help\n")
        .Never("completion"),
    Case("HelpHidesTheHiddenCommands").Args({"--help"}).Out("undo").Never("completion").Never("manual"),
    Case("HelpDescribesNoHiddenCommand").Args({"help", "completion"}).Exit(2).Err("unknown command"),
    Case("EveryCommandHelpHasAnExample").Args({"help", "remove"}).Out("Example:\n  admindb remove"),
    // An argument that starts with "-" reads as an option: the message shows how to give it.
    Case("DashedName")
        .Args({"add", "-=Sniper=-"})
        .Exit(2)
        .Err("\"-=Sniper=-\" reads as an option; to give it as NAME, put it after \"--\": "
             "admindb add -- -=Sniper=-\n"),
    Case("DashedNameAmongOptions")
        .File(TrioBytes())
        .Args({"--file", "admindb", "add", "-=Sniper=-", "--grant", "kick,ban", "--id", "a b"})
        .Exit(2)
        .Err("admindb --file admindb add --grant kick,ban --id 'a b' -- -=Sniper=-\n"),
    Case("DashedAdmin")
        .File(TrioBytes())
        .Args({"set", "-[BLU]-", "--grant", "kick"})
        .Exit(2)
        .Err("to give it as ADMIN, put it after \"--\": admindb set --grant kick -- '-[BLU]-'\n"),
    Case("DashedNameAfterDashes")
        .Args({"add", "--grant", "kick", "--", "-=Sniper=-"})
        .After(FileBytes({{"-=Sniper=-", "", "", {kKick}}})),
    // Each --grant takes one list, so that an argument may follow it.
    Case("ArgumentAfterAGrant")
        .Args({"add", "--grant", "kick,ban", "dave"})
        .After(FileBytes({{"dave", "", "", {kKick, kBan}}})),
    Case("DashedValueAfterEquals")
        .File(TrioBytes())
        .Args({"set", "bob", "--name=-=Bob=-"})
        .After(Edited(Trio(), [](std::vector<RecordFields>& r) { r[1].name = "-=Bob=-"; })),
    Case("MisspeltLongOptionStaysUnknown")
        .File(TrioBytes())
        .Args({"show", "--jsn"})
        .Exit(2)
        .Never("after \"--\""),
    Case("StrayArgumentsInTheOrderGiven")
        .Args({"add", "--", "x", "--grant", "kick"})
        .Exit(2)
        .Err("unexpected arguments \"--grant\" \"kick\" (see \"admindb add --help\")"),
    Case("MissingAdmin").File(TrioBytes()).Args({"show"}).Exit(2).Err("admindb show --help"),
    Case("UnknownFormat").File(TrioBytes()).Args({"export", "--format", "xml"}).Exit(2).Err("xml"),
    // A refusal says what to do, and never repeats what followed an option it does not know: it may
    // be a password.
    Case("PasswordNeverFromArguments")
        .File(TrioBytes())
        .Args({"add", "x", "--password", "hunter3"})
        .Exit(2)
        .Err("there is no --password: ")
        .Err("give --password-stdin")
        .Never("hunter3"),
    Case("PasswordNeverFromArgumentsWithEquals")
        .File(TrioBytes())
        .Args({"set", "bob", "--password=hunter3"})
        .Exit(2)
        .Err("--password-stdin")
        .Never("hunter3"),
    Case("MisspeltOptionNamesTheNearest")
        .File(TrioBytes())
        .Args({"add", "x", "--grnat", "kick"})
        .Exit(2)
        .Err("unknown option \"--grnat\"; did you mean --grant? (see \"admindb add --help\")\n")
        .Never("\"kick\""),
    Case("MisspeltOptionBeforeTheCommand").Args({"--wiat", "3", "list"}).Exit(2).Err("did you mean --wait?"),
    Case("OptionShortenedNamesTheWhole")
        .File(TrioBytes())
        .Args({"import", "x.json", "--keep"})
        .Exit(2)
        .Err("did you mean --keep-unlisted?"),
    Case("FarFromAnyOptionNamesNone")
        .File(TrioBytes())
        .Args({"set", "bob", "--secret", "hunter3"})
        .Exit(2)
        .Err("unknown option \"--secret\" (see")
        .Never("hunter3"),
    Case("PermissionsGivenWithSpaces")
        .Args({"add", "x", "--grant", "kick", "ban", "mute"})
        .Exit(2)
        .Err("--grant takes one list of permissions: join them with commas, --grant kick,ban,mute (see"),
    Case("PermissionsGivenWithSpacesBeforeTheName")
        .File(TrioBytes())
        .Args({"set", "--revoke", "kick,ban", "mute", "bob"})
        .Exit(2)
        .Err("join them with commas, --revoke kick,ban,mute (see"),
    Case("WaitInHexadecimal")
        .File(TrioBytes())
        .Args({"--wait", "0x10", "add", "x"})
        .Exit(2)
        .Err("--wait: give whole seconds from 0 to 3600, in decimal"),
    Case("WaitAboveItsBound").Args({"add", "x", "--wait", "3601"}).Exit(2).Err("in decimal"),
    Case("WaitWithALeadingZero").Args({"--wait", "0010", "add", "x"}).After(FileBytes({{"x", "", "", {}}})),
    // The help names each value once, and a list of permissions as one word with commas.
    Case("HelpNamesEachValueOnce")
        .Args({"import", "--help"})
        .Out("  --passwords WHEN ")
        .Out("(default: always)")
        .Out("  --reason TEXT ")
        .Never("WHEN:")
        .Never("TEXT:")
        .Never("FORMAT:"),
    Case("HelpShowsAPermissionListWithCommas")
        .Args({"set", "--help"})
        .Out("  --grant P,...  ")
        .Never("PERMISSION ..."),
};
// Status 2 is for a command line that cannot be meant, 1 for a valid one that fails. Many of these
// cases give no file, which then must not exist afterwards, so a refused add may not create one.
// The bound on a reason counts bytes: 500 times é is 1000 bytes in UTF-8 and is kept, 1001 times x
// is refused.
INSTANTIATE_TEST_SUITE_P(Usage, CommandLine, testing::ValuesIn(kUsage), CaseName);

// ---------------------------------------------------------------------------------------------
// Hostile input: text that would drive the terminal, input without end, input built to make the
// parsers allocate. Every case above and here also runs under the address-space limit and must
// leave nothing raw on the terminal.

// Names an attacker might choose: a clipboard write (OSC 52) ended by BEL, a colour, a line break
// and a tab, DEL, and the two C1 controls Windows-1252 stores as bytes 0x90 and 0x9D.
std::vector<RecordFields> Hostile()
{
    // The table below depends on the order and on what these look like once escaped. The third
    // name consists of nothing but C1 controls, and the second has its controls in the middle of
    // the name, so that a line break there would split a row of the list in two.
    return {
        {"\x1B]52;c;aGk=\x07", "\x1B[31mred", "\x1B]0;t\x07", {kKick}},
        {"a\nb\tc", "\x7F", "", {}},
        {"\x90\x9D", "ok", "", {}},
    };
}

std::string Spaces(std::size_t n)
{
    return std::string(n, ' ');
}

// U+0080 to U+009F as UTF-8, and as JSON escapes them.
std::string C1Controls()
{
    std::string text;
    // UTF-8 writes each of these 32 characters as 0xC2 followed by a byte equal to the code point,
    // so U+0080 is C2 80 and U+009F is C2 9F. The result is 64 bytes long.
    for (int c = 0x80; c <= 0x9F; ++c)
        text += {'\xC2', static_cast<char>(c)};
    return text;
}

std::string C1Escaped()
{
    std::string text;
    for (int c = 0x80; c <= 0x9F; ++c) {
        // Room for a backslash, the u, four digits and the terminating zero, 7 in all.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        text += escape;
    }
    return text;
}

// The JSON and CSV that make the parsers work hardest for their size.
std::string Nested(std::size_t depth)
{
    // Opens arrays and closes none, so the depth is the size. At 5 MiB the size bound refuses it;
    // at one byte under 4 MiB it passes that bound, and the depth itself has to stop it before the
    // parser runs out of memory or stack.
    return std::string(depth, '[');
}

std::string ManyValues(int n)
{
    // Ends with one more 0 after the loop, so that no comma stands before the bracket. The text
    // holds n + 1 numbers and the array around them, which puts ManyValues(100001) at 100003
    // values, clearly over the bound of 100000.
    std::string json = "[";
    for (int i = 0; i < n; ++i)
        json += "0,";
    return json + "0]";
}

std::string ManyCsvRows(int n)
{
    // Each row names a permission that does not exist, so there is one problem per row. At 7 bytes
    // a row, 500000 rows and the header of 20 bytes come to 3500020 bytes, under 4 MiB, so that
    // the rows are read and not refused by size.
    std::string csv = "name,id,permissions\n";
    for (int i = 0; i < n; ++i)
        csv += "a,,kik\n";
    return csv;
}

// The columns are measured by what is printed, not by what is stored. The first name is 12 bytes
// but 18 characters with ESC and BEL escaped, so its column is 18 wide plus a gap of 2: NAME gets
// 16 blanks, the 11 characters of the second name 9, and the 12 of the third 8. The widest id has
// 11 characters, so its column takes 13, and ID, ok and \x7F are filled up to that.
const std::vector<Case> kHostile = {
    Case("ListShowsControlsEscapedAndAligned")
        .File(FileBytes(Hostile()))
        .Args({"list"})
        .OutIs(" #  NAME" + Spaces(16) + "ID" + Spaces(11) + "PERMISSIONS\n" +
               R"(#1  \x1B]52;c;aGk=\x07  \x1B[31mred  kick)" + "\n" + //
               R"(#2  a\x0Ab\x09c)" + Spaces(9) + R"(\x7F)" + Spaces(9) + "none\n" + R"(#3  \u0090\u009D)" +
               Spaces(8) + "ok" + Spaces(11) + "none\n"),
    Case("ShowShowsControlsEscaped")
        .File(FileBytes(Hostile()))
        .Args({"show", "#1", "--show-password"})
        .Out(R"(name         \x1B]52;c;aGk=\x07)"
             "\n")
        .Out(R"(password     \x1B]0;t\x07)"
             "\n"),
    Case("JsonEscapesDelAndC1")
        .File(FileBytes(Hostile()))
        .Args({"list", "--json"})
        .Out(R"("name":"\u001b]52;c;aGk=\u0007")")
        .Out(R"("name":"a\nb\tc","id":"\u007f")")
        .Out(R"("name":"\u0090\u009d")"),
    Case("ShowJsonEscapesC1")
        .File(FileBytes(Hostile()))
        .Args({"show", "#3", "--json"})
        .Out(R"("name": "\u0090\u009d")"),
    // Windows-1252 stores only five C1 controls, but a path may hold any of them.
    Case("JsonEscapesEveryC1InAPath")
        .Args({"--file", C1Controls(), "check", "--json"})
        .Exit(1)
        .Out(C1Escaped()),
    Case("CsvForAFileIsExact")
        .File(FileBytes(Hostile()))
        .Args({"export", "--format", "csv"})
        .ExactBytesOut()
        .OutIs("name,id,permissions\n\x1B]52;c;aGk=\x07,\x1B[31mred,kick\n\"a\nb\tc\",\x7F,\n"
               "\xC2\x90\xC2\x9D,ok,\n"),
    Case("AddSummaryEscapesC1")
        .File(TrioBytes())
        .Args({"add", "x\xC2\x9D"})
        .Out(R"(added    "x\u009D" (#4))")
        .After(Edited(Trio(),
                      [](auto& r) {
                          r.push_back({"x\x9D", "", "", {}});
                      })),
    Case("DiffEscapesC1")
        .File(TrioBytes())
        .With("other", Text(Edited(Trio(),
                                   [](auto& r) {
                                       // Byte 90 in the other file is read as U+0090. It is the
                                       // only difference from Trio, so the report must show it,
                                       // and escaped in the same way as add does.
                                       r.push_back({"\x90", "", "", {}});
                                   })))
        .Args({"diff", "other"})
        .Out(R"(added    "\u0090" (#4))"),
    Case("CheckEscapesARepeatedName")
        .File(FileBytes({{"\x1B[2J", "", "", {}}, {"\x1B[2J", "", "", {}}}))
        .Args({"check"})
        .Out(R"(warning: the name "\x1B[2J" is used by 2 admins: #1, #2)"),
    Case("ErrorEscapesTheArgument")
        .File(TrioBytes())
        .Args({"show", "\x1B]0;pwned\x07"})
        .Exit(1)
        .Err(R"(no admin is named "\x1B]0;pwned\x07")"),
    // Standard input is bytes: CR LF ends a line as LF does, and 0x1A is a character, not its end.
    Case("ImportFromStandardInputIsBinary")
        .Args({"import", "-", "--format", "csv"})
        .Input("name,id,permissions\r\nab\x1A"
               "c,,ban\r\nd,,\r\n")
        .Err("no password to keep")
        .After(FileBytes({{"ab\x1A"
                           "c",
                           "",
                           "",
                           {kBan}},
                          {"d", "", "", {}}})),
    Case("AdminFileFromStandardInputKeepsEveryByte")
        .Args({"--file", "-", "list", "--json"})
        .Input(Text(FileBytes({{"a\r\n\x1A", "\r", "", {}}})))
        .Out(R"("name":"a\r\n\u001a","id":"\r")"),
    Case("ImportWarningEscapes")
        .Args({"import", "-", "--format", "csv"})
        .Input("name,id,permissions\n\x1B[1m,,\n")
        .Err(R"(no password to keep for "\x1B[1m")")
        .After(FileBytes({{"\x1B[1m", "", "", {}}})),
    Case("ImportRefusesCsvThatIsNotUtf8")
        .File(TrioBytes())
        .Args({"import", "-", "--format", "csv"})
        .Input("name,id,permissions\n\xFF,,\n")
        .Exit(1)
        .ManyErrorLines()
        .Err("line 2: the name is not valid UTF-8 text"),
    Case("NumberOverflowInJson")
        .File(TrioBytes())
        .Args({"import", "-"})
        .Input("[1e999]")
        .Exit(1)
        .ManyErrorLines()
        .Err(R"(not valid JSON: number overflow parsing "1e999")"),
    Case("PasswordLineAtTheBoundIsMeasured")
        .File(TrioBytes())
        .Args({"add", "x", "--password-stdin"})
        .Input(std::string(1024, 'p') + "\n")
        .Exit(1)
        .Err("the password is 1024 bytes as stored; the limit is 20")
        .Never("pppp"),
    Case("ImportOfALargeFile")
        .File(TrioBytes())
        .With("big.json", Nested(5 * 1024 * 1024))
        .Args({"import", "big.json"})
        .Exit(1)
        .Err("\"big.json\" is larger than 4 MiB"),
    Case("DeepNesting")
        .File(TrioBytes())
        .With("deep.json", Nested(4 * 1024 * 1024 - 1))
        .Args({"import", "deep.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("item 1: nested deeper than an admin list is"),
    Case("NestingInsideAnAdmin")
        .File(TrioBytes())
        .With("deep.json", R"([{"name":"a","id":"","permissions":[["kick"]]}])")
        .Args({"import", "deep.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("item 1: nested deeper than an admin list is"),
    Case("TooManyJsonValues")
        .File(TrioBytes())
        .With("many.json", ManyValues(100001))
        .Args({"import", "many.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err("more than 100000 values"),
    Case("ManyCsvRowsAreCountedNotKept")
        .File(TrioBytes())
        .With("many.csv", ManyCsvRows(500000))
        .Args({"import", "many.csv"})
        .Exit(1)
        .ManyErrorLines()
        .Err("500000 admins; the list holds at most 1000")
        .Err("line 2: unknown permission \"kik\"")
        .Err("... and 499981 more")
        .Err("nothing imported: 500001 problems")
        .ErrAtMost(4000),
    Case("RepeatedKeyIsNamed")
        .File(TrioBytes())
        .With("twice.json", R"([{"name":"a","id":"","permissions":[]},
                                 {"name":"b","id":"","permissions":[],"name":"c"}])")
        .Args({"import", "twice.json"})
        .Exit(1)
        .ManyErrorLines()
        .Err(R"(item 2: the key "name" appears twice in one object)"),
    Case("UnknownCommandEscaped").Args({"\x1B[31m"}).Exit(2).Err(R"(unknown command "\x1B[31m")"),
    Case("UnknownOptionEscaped").File(TrioBytes()).Args({"list", "--\x1B"}).Exit(2).Err(R"("--\x1B")"),
    Case("UnknownFormatEscaped")
        .File(TrioBytes())
        .Args({"export", "--format", "\x1B"})
        .Exit(2)
        .Err(R"(unknown format "\x1B")"),
};
// ManyCsvRowsAreCountedNotKept adds up as 500000 bad rows and one problem for the length of the
// list, 500001; with 499981 of them left to the closing count, 20 are spelled out.
// PasswordLineAtTheBoundIsMeasured gives exactly 1024 bytes, which the line reader still takes, so
// the refusal must come from the limit of 20 on a stored password.
INSTANTIATE_TEST_SUITE_P(Hostile, CommandLine, testing::ValuesIn(kHostile), CaseName);

} // namespace
} // namespace cli_test
