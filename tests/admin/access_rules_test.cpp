// The rules that keep passwords private, at the layer that decides them: who may read a copy, when
// one file is more readable than another, and what the history folder lets in.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
constexpr std::uint32_t kNamed = 4242423, kNamedGroup = 4242424;

admin::fs::AclEntry User(std::uint32_t id, std::uint32_t perms)
{
    return {false, id, perms};
}

admin::fs::AclEntry Group(std::uint32_t id, std::uint32_t perms)
{
    return {true, id, perms};
}

// A file with an access ACL: its mode's group bits are the mask.
FileInfo WithAcl(FileInfo info, std::uint32_t owningGroup, std::vector<admin::fs::AclEntry> named)
{
    info.acl.extended = true;
    info.acl.owningGroup = owningGroup;
    info.acl.named = std::move(named);
    return info;
}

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
        ReadableCase{"RootOwnsIt", Info(0, kGroup, 0600), Info(kOwner, kGroup, 0600), false},
        // ACLs: -rw-r-----+ with u:named:r and g::- shuts the group out, which plain bits let in.
        ReadableCase{"AclShutsOutTheGroup", Info(kOwner, kGroup, 0640),
                     WithAcl(Info(kOwner, kGroup, 0640), 0, {User(kNamed, 4)}), true},
        ReadableCase{"AclCopiedExactly", WithAcl(Info(kOwner, kGroup, 0640), 0, {User(kNamed, 4)}),
                     WithAcl(Info(kOwner, kGroup, 0640), 0, {User(kNamed, 4)}), false},
        ReadableCase{"AclNamedUserDropped", Info(kOwner, kGroup, 0600),
                     WithAcl(Info(kOwner, kGroup, 0640), 0, {User(kNamed, 4)}), false},
        ReadableCase{"AclNamesANewReader", WithAcl(Info(kOwner, kGroup, 0640), 4, {User(kNamed, 4)}),
                     Info(kOwner, kGroup, 0640), true},
        ReadableCase{"AclNamedGroupReads", WithAcl(Info(kOwner, kGroup, 0640), 4, {Group(kNamedGroup, 4)}),
                     Info(kOwner, kGroup, 0640), true},
        // The mask caps every named entry: with none, the named reader reads nothing.
        ReadableCase{"AclMaskHidesTheNamedReader", WithAcl(Info(kOwner, kGroup, 0600), 4, {User(kNamed, 4)}),
                     Info(kOwner, kGroup, 0600), false},
        // A named entry without read shuts out someone whom the others' bits let in.
        ReadableCase{"AclNamedUserShutOut", Info(kOwner, kGroup, 0644),
                     WithAcl(Info(kOwner, kGroup, 0644), 4, {User(kNamed, 0)}), true},
        ReadableCase{"AclNamedGroupShutOut", Info(kOwner, kGroup, 0644),
                     WithAcl(Info(kOwner, kGroup, 0644), 4, {Group(kNamedGroup, 0)}), true},
        ReadableCase{"AclNamedGroupShutOutInBoth",
                     WithAcl(Info(kOwner, kGroup, 0644), 4, {Group(kNamedGroup, 0)}),
                     WithAcl(Info(kOwner, kGroup, 0644), 4, {Group(kNamedGroup, 0)}), false},
        // The same named reader under a mask no wider.
        ReadableCase{"AclNarrowerMask", WithAcl(Info(kOwner, kGroup, 0600), 0, {User(kNamed, 4)}),
                     WithAcl(Info(kOwner, kGroup, 0640), 0, {User(kNamed, 4)}), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WritableCase {
    const char* name;
    FileInfo file, than;
    bool moreWritable;
};

class MoreWritableTest : public ::testing::TestWithParam<WritableCase> {};

// Whether someone who may write the file may not add to the write log: his writes go unlogged.
TEST_P(MoreWritableTest, TellsWhetherSomeoneNewCouldWrite)
{
    const WritableCase& c = GetParam();
    EXPECT_EQ(admin::MoreWritable(c.file, c.than), c.moreWritable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoreWritableTest,
    ::testing::Values(
        WritableCase{"GroupWritesTheFileNotTheLog", Info(kOwner, kGroup, 0660), Info(kOwner, kGroup, 0640),
                     true},
        WritableCase{"TheLogFollowsTheFile", Info(kOwner, kGroup, 0660), Info(kOwner, kGroup, 0660), false},
        WritableCase{"ReadBitsLetNobodyWrite", Info(kOwner, kGroup, 0644), Info(kOwner, kGroup, 0600), false},
        WritableCase{"ANamedWriter", WithAcl(Info(kOwner, kGroup, 0660), 4, {User(kNamed, 6)}),
                     Info(kOwner, kGroup, 0640), true},
        WritableCase{"ANamedWriterUnderAReadMask", WithAcl(Info(kOwner, kGroup, 0640), 4, {User(kNamed, 6)}),
                     Info(kOwner, kGroup, 0640), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CopyAccessCase {
    const char* name;
    FileInfo original;
    std::uint32_t owner, group;
    FileInfo expected; // its mode and ACL
};

class CopyAccessTest : public ::testing::TestWithParam<CopyAccessCase> {};

TEST_P(CopyAccessTest, ACopyKeepsTheAclUnderAMaskNoWider)
{
    const CopyAccessCase& c = GetParam();
    const FileInfo copy = admin::CopyAccess(c.original, c.owner, c.group);
    EXPECT_EQ(copy.mode, c.expected.mode) << std::oct << copy.mode;
    EXPECT_TRUE(copy.acl == c.expected.acl);
    EXPECT_FALSE(admin::MoreReadable(copy, c.original));
}

const FileInfo kAclFile = WithAcl(Info(kOwner, kGroup, 0644), 0, {User(kNamed, 4), Group(kNamedGroup, 6)});

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyAccessTest,
    ::testing::Values(
        CopyAccessCase{"SameOwnerAndGroup", kAclFile, kOwner, kGroup, kAclFile},
        // Without the group, its own entry gives nothing, and the others only what the group had.
        CopyAccessCase{"OtherGroup", kAclFile, kOwner, kOtherGroup,
                       WithAcl(Info(kOwner, kOtherGroup, 0640), 0, {User(kNamed, 4), Group(kNamedGroup, 6)})},
        CopyAccessCase{"OtherGroupThatReads", WithAcl(Info(kOwner, kGroup, 0644), 4, {User(kNamed, 0)}),
                       kOwner, kOtherGroup, WithAcl(Info(kOwner, kOtherGroup, 0644), 0, {User(kNamed, 0)})},
        // The original's owner is among the copy's others or named entries: none gets more than he had.
        CopyAccessCase{"OtherOwner", WithAcl(Info(kOwner, kGroup, 0464), 4, {User(kNamed, 6)}), kOther,
                       kGroup, WithAcl(Info(kOther, kGroup, 0444), 4, {User(kNamed, 6)})},
        CopyAccessCase{"NoAcl", Info(kOwner, kGroup, 0640), kOwner, kOtherGroup,
                       Info(kOwner, kOtherGroup, 0600)}),
    [](const auto& info) { return std::string(info.param.name); });

struct WritersOwnCase {
    const char* name;
    FileInfo entry, file;
    std::uint32_t parentMode;
    bool writers;
};

class WritersOwnTest : public ::testing::TestWithParam<WritersOwnCase> {};

// Whose history folder or log may be written into: only one of the file's writers'.
TEST_P(WritersOwnTest, OnlyTheFilesWritersOwnWhatIsKeptBesideIt)
{
    const WritersOwnCase& c = GetParam();
    FileInfo parent = Info(0, 0, c.parentMode);
    parent.kind = admin::fs::Kind::Directory;
    EXPECT_EQ(admin::WritersOwn(c.entry, c.file, parent), c.writers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritersOwnTest,
    ::testing::Values(
        WritersOwnCase{"TheFilesOwner", Info(kOwner, kOwner, 0700), Info(kOwner, kGroup, 0600), 0777, true},
        WritersOwnCase{"Root", Info(0, 0, 0700), Info(kOwner, kGroup, 0600), 0777, true},
        WritersOwnCase{"AStranger", Info(kOther, kOther, 0700), Info(kOwner, kGroup, 0660), 0777, false},
        WritersOwnCase{"ANamedWriter", Info(kNamed, kNamed, 0700),
                       WithAcl(Info(kOwner, kGroup, 0660), 4, {User(kNamed, 6)}), 0777, true},
        WritersOwnCase{"ANamedReader", Info(kNamed, kNamed, 0700),
                       WithAcl(Info(kOwner, kGroup, 0640), 4, {User(kNamed, 4)}), 0777, false},
        // Only a member may give it the group (the user database need not say so)...
        WritersOwnCase{"TheWritingGroup", Info(kOther, kGroup, 0770), Info(kOwner, kGroup, 0660), 0777, true},
        WritersOwnCase{"AGroupThatMayNotWrite", Info(kOther, kGroup, 0770), Info(kOwner, kGroup, 0640), 0777,
                       false},
        // ... unless the folder it is in hands its group down to whatever is made in it.
        WritersOwnCase{"AGroupHandedDown", Info(kOther, kGroup, 0770), Info(kOwner, kGroup, 0660), 02777,
                       false}),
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
