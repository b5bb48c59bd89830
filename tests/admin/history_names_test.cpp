// What the history reads from people and from its own folder: the setting that says how many
// versions to keep, and the names the versions are kept under.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "history.h"

namespace {

// Checks two small parsers with tables of cases: one turns a written setting into the number of
// versions to keep, the other splits a version's name into a readable time and a sequence number.
// Each case struct pairs an input with the expected result or a mark for refusal, and a
// parameterized test runs the parser once per case. Version names that are accepted are also built
// again from their parts, so reading and writing are held to one format.
struct SettingCase {
    const char* name;
    const char* text;
    // Zero is a proper answer, what "off" means, so a text that is refused needs nullopt to be
    // told apart from it.
    std::optional<int> keep;
};

class HistorySettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(HistorySettingTest, ReadsWhatAPersonWrote)
{
    EXPECT_EQ(admin::HistorySetting::Parse(GetParam().text), GetParam().keep);
}

// The upper bound is on the value, not the digits: thirteen digits that come to 50 pass, while
// 100001 does not. The twenty nines do not fit in 64 bits and must be refused, not wrapped into
// some smaller number.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistorySettingTest,
    ::testing::Values(
        SettingCase{"Off", "off", 0}, SettingCase{"OffInCapitals", "OFF", 0},
        SettingCase{"OffMixedAndPadded", " Off\t", 0}, SettingCase{"Zero", "0", 0},
        SettingCase{"Number", "50", 50}, SettingCase{"One", "1", 1}, SettingCase{"LeadingZeros", "007", 7},
        SettingCase{"ManyLeadingZeros", "0000000000050", 50}, SettingCase{"Largest", "100000", 100000},
        SettingCase{"TooMany", "100001", std::nullopt},
        SettingCase{"FarTooMany", "99999999999999999999", std::nullopt},
        SettingCase{"Negative", "-1", std::nullopt}, SettingCase{"Plus", "+5", std::nullopt},
        SettingCase{"Exponent", "1e3", std::nullopt}, SettingCase{"Empty", "", std::nullopt},
        SettingCase{"OnlySpaces", "  ", std::nullopt}, SettingCase{"SpaceInside", "o ff", std::nullopt},
        SettingCase{"OffAndMore", "offf", std::nullopt}, SettingCase{"On", "on", std::nullopt},
        SettingCase{"NumberAndWord", "5 versions", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionNameCase {
    const char* name;
    const char* text;
    const char* utc; // nullptr: not a version's name
    // Compared only when utc is set; the refused cases fill in 0.
    std::uint64_t sequence;
};

class VersionNameTest : public ::testing::TestWithParam<VersionNameCase> {};

TEST_P(VersionNameTest, ReadsOnlyNamesTheHistoryWrites)
{
    const VersionNameCase& c = GetParam();
    const std::optional<admin::VersionName> parsed = admin::ParseVersionName(c.text);
    ASSERT_EQ(parsed.has_value(), c.utc != nullptr);
    if (!parsed)
        return;
    EXPECT_EQ(parsed->utc, c.utc);
    EXPECT_EQ(parsed->sequence, c.sequence);
    // The stamp is eight digits of date, a hyphen and six digits of time, 15 characters in all, as
    // in "20261217-005146".
    const std::string stamp = std::string(c.text).substr(0, 15);
    EXPECT_EQ(admin::MakeVersionName(stamp, c.sequence), c.text) << "the name is written as it is read";
}

// The sequence is padded to eight digits and grows beyond that without padding: 42 is written
// 00000042 and 123456789 as it is. So 000000042 is refused, since writing 42 would not give it
// back. Twelve nines are the largest sequence, and 0 is none. Second 60 is accepted for leap
// seconds, 61 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNameTest,
    ::testing::Values(
        VersionNameCase{"Plain", "20261217-005146-00000042", "2026-12-17 00:51:46", 42},
        VersionNameCase{"First", "20260101-000000-00000001", "2026-01-01 00:00:00", 1},
        VersionNameCase{"LeapSecond", "20261231-235960-00000007", "2026-12-31 23:59:60", 7},
        VersionNameCase{"NineDigits", "20261217-005146-123456789", "2026-12-17 00:51:46", 123456789},
        VersionNameCase{"Largest", "20261217-005146-999999999999", "2026-12-17 00:51:46", 999999999999},
        VersionNameCase{"SequenceZero", "20261217-005146-00000000", nullptr, 0},
        VersionNameCase{"TooLarge", "20261217-005146-1000000000000", nullptr, 0},
        VersionNameCase{"PaddedBeyondEight", "20261217-005146-000000042", nullptr, 0},
        VersionNameCase{"TooShort", "20261217-005146-0000042", nullptr, 0},
        VersionNameCase{"MonthZero", "20260017-005146-00000042", nullptr, 0},
        VersionNameCase{"Month13", "20261317-005146-00000042", nullptr, 0},
        VersionNameCase{"Day32", "20261232-005146-00000042", nullptr, 0},
        VersionNameCase{"Hour24", "20261217-245146-00000042", nullptr, 0},
        VersionNameCase{"Minute60", "20261217-006046-00000042", nullptr, 0},
        VersionNameCase{"Second61", "20261217-005161-00000042", nullptr, 0},
        VersionNameCase{"Underscore", "20261217_005146-00000042", nullptr, 0},
        VersionNameCase{"Sign", "20261217-005146-+0000042", nullptr, 0},
        VersionNameCase{"Suffix", "20261217-005146-00000042.bak", nullptr, 0},
        VersionNameCase{"Temporary", ".tmp-20261217-005146-00000042", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
