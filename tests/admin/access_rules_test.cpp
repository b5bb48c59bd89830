// The rules that keep passwords private, at the layer that decides them: who may read a copy, when
// one file is more readable than another, and what the history folder lets in.
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "file_access.h"
#include "history.h"

namespace {

using admin::fs::FileInfo;

FileInfo Info(std::uint32_t owner, std::uint32_t group, std::uint32_t mode)
{
    FileInfo info;
    info.kind = admin::fs::Kind::Regular;
    info.owner = owner;
    info.group = group;
    info.mode = mode;
    return info;
}

constexpr std::uint32_t kOwner = 1000, kGroup = 100;
constexpr std::uint32_t kOther = 4242421, kOtherGroup = 4242422; // on no system's user list

struct CopyModeCase {
    const char* name;
    std::uint32_t original, owner, group, expected;
};

class CopyModeTest : public ::testing::TestWithParam<CopyModeCase> {};

TEST_P(CopyModeTest, NoClassOfTheCopyReadsWhatItCouldNotReadBefore)
{
    const CopyModeCase& c = GetParam();
    EXPECT_EQ(admin::CopyMode(Info(kOwner, kGroup, c.original), c.owner, c.group), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyModeTest,
    ::testing::Values(
        CopyModeCase{"Same_0600", 0600, kOwner, kGroup, 0600},
        CopyModeCase{"Same_0640", 0640, kOwner, kGroup, 0640},
        CopyModeCase{"Same_0664", 0664, kOwner, kGroup, 0664},
        // Without the original's group its members are among the others: they keep only what both had.
        CopyModeCase{"OtherGroup_0640", 0640, kOwner, kOtherGroup, 0600},
        CopyModeCase{"OtherGroup_0644", 0644, kOwner, kOtherGroup, 0604},
        CopyModeCase{"OtherGroup_0604", 0604, kOwner, kOtherGroup, 0600},
        // The original's owner is among the copy's group or others: they get no more than he had.
        CopyModeCase{"OtherOwner_0460", 0460, kOther, kGroup, 0440},
        CopyModeCase{"OtherOwner_0644", 0644, kOther, kOtherGroup, 0604},
        CopyModeCase{"OtherOwner_0066", 0066, kOther, kGroup, 0000}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadableCase {
    const char* name;
    FileInfo file, than;
    bool moreReadable;
};

class MoreReadableTest : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(MoreReadableTest, TellsWhetherSomeoneNewCouldRead)
{
    const ReadableCase& c = GetParam();
    EXPECT_EQ(admin::MoreReadable(c.file, c.than), c.moreReadable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoreReadableTest,
    ::testing::Values(
        ReadableCase{"SameAccess", Info(kOwner, kGroup, 0640), Info(kOwner, kGroup, 0640), false},
        ReadableCase{"LessReadable", Info(kOwner, kGroup, 0600), Info(kOwner, kGroup, 0644), false},
        ReadableCase{"GroupReadsIt", Info(kOwner, kGroup, 0640), Info(kOwner, kGroup, 0600), true},
        ReadableCase{"OthersReadIt", Info(kOwner, kGroup, 0604), Info(kOwner, kGroup, 0640), true},
        ReadableCase{"OthersReadBoth", Info(kOwner, kGroup, 0604), Info(kOwner, kGroup, 0644), false},
        // Write and execute bits let nobody read.
        ReadableCase{"OnlyWriteBits", Info(kOwner, kGroup, 0622), Info(kOwner, kGroup, 0600), false},
        ReadableCase{"AnotherGroupReadsIt", Info(kOwner, kOtherGroup, 0640), Info(kOwner, kGroup, 0640),
                     true},
        ReadableCase{"AnotherGroupWhereAllRead", Info(kOwner, kOtherGroup, 0640), Info(kOwner, kGroup, 0644),
                     false},
        // Another group's members are among the original's others, unless its group may read too.
        ReadableCase{"OthersOfAnotherGroup", Info(kOwner, kOtherGroup, 0604), Info(kOwner, kGroup, 0604),
                     true},
        // An owner reads his file whatever its bits; root reads everything anyway.
        ReadableCase{"StrangerOwnsIt", Info(kOther, kGroup, 0600), Info(kOwner, kGroup, 0600), true},
        ReadableCase{"StrangerOwnsWhatAllRead", Info(kOther, kGroup, 0600), Info(kOwner, kGroup, 0644),
                     false},
        ReadableCase{"RootOwnsIt", Info(0, kGroup, 0600), Info(kOwner, kGroup, 0600), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FolderModeCase {
    std::uint32_t file, folder;
};

class HistoryFolderModeTest : public ::testing::TestWithParam<FolderModeCase> {};

TEST_P(HistoryFolderModeTest, LetsInOnlyWhoMayReadOrWriteTheFile)
{
    EXPECT_EQ(admin::HistoryFolderMode(GetParam().file), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryFolderModeTest,
                         ::testing::Values(FolderModeCase{0600, 0700}, FolderModeCase{0400, 0700},
                                           FolderModeCase{0000, 0700}, FolderModeCase{0640, 0750},
                                           FolderModeCase{0660, 0770}, FolderModeCase{0620, 0730},
                                           FolderModeCase{0644, 0755}, FolderModeCase{0604, 0705},
                                           FolderModeCase{0666, 0777}, FolderModeCase{0711, 0700}),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Mode%04o",
                                           static_cast<unsigned>(info.param.file));
                             return std::string(name);
                         });

} // namespace
