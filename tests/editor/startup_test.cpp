// What the window shows right after start-up, for the files a working directory may hold: one
// row per record in file order, nothing selected, an empty edit buffer, the whole permission
// catalogue unchecked, "Delete" disabled; no message, and nothing written.
#include "editor_fixture.h"

#include <wx/toplevel.h>

#include "admin_record.h"

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::NumberedFileBytes;
using testing_support::RecordFields;

namespace {

struct StartCase {
    const char* name;
    enum { NoFile, File, Directory } kind;
    Bytes bytes;                     // the file, when kind is File
    std::vector<std::string> labels; // the rows expected, as UTF-8
    friend std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }
};

std::vector<std::string> Numbered(int n)
{
    std::vector<std::string> labels;
    for (int i = 0; i < n; ++i)
        labels.push_back("admin" + std::to_string(i));
    return labels;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes WithoutLast(Bytes bytes, std::size_t n)
{
    bytes.resize(bytes.size() - n);
    return bytes;
}

// Records that grant permissions and carry ids and passwords, so that anything shown at start
// would show; names out of alphabetical order, so that sorting would show.
const std::vector<RecordFields> kThree = {
    {"Zed", "STEAM_0:1:7", "zz", {0, 1, 30}},
    {"alpha", "id-a", "pa", {2}},
    {"Mike", "", "", {}},
};

// A file that held 1001 records: more than the table keeps.
Bytes OverFullFile()
{
    Bytes bytes = NumberedFileBytes(1000);
    const Bytes extra = testing_support::RecordBytes({"extra", "", "", {}});
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    bytes[0] = 1001 & 0xFF;
    bytes[1] = 1001 >> 8;
    return bytes;
}

const StartCase kStartCases[] = {
    {"NoFile", StartCase::NoFile, {}, {}},
    {"EmptyFile", StartCase::File, {}, {}},
    {"ShortCount", StartCase::File, {0x01, 0x00}, {}},
    {"ZeroRecords", StartCase::File, FileBytes({}), {}},
    {"ThreeRecordsInFileOrder", StartCase::File, FileBytes(kThree), {"Zed", "alpha", "Mike"}},
    {"CountBeyondTheRecords", StartCase::File, FileBytes({kThree[0], kThree[1]}, 5), {"Zed", "alpha"}},
    {"EndsInsideARecord", StartCase::File, WithoutLast(FileBytes(kThree), 50), {"Zed", "alpha"}},
    {"NegativeCount", StartCase::File, FileBytes(kThree, -1), {}},
    {"BytesAfterTheRecords", StartCase::File, Concat(FileBytes({kThree[2]}), Bytes(40, 0xAB)), {"Mike"}},
    {"Windows1252Names",
     StartCase::File,
     FileBytes({{"Jos\xE9", "", "", {}}, {"\x80uro", "", "", {}}, {"\x9C\x9F\xFF", "", "", {}}}),
     {"Jos\u00E9", "\u20ACuro", "\u0153\u0178\u00FF"}},
    {"NameWithoutTerminator",
     StartCase::File,
     FileBytes({{"ABCDEFGHIJKLMNOPQRSTU", "x", "", {}}}),
     {"ABCDEFGHIJKLMNOPQRST"}},
    {"ThousandRecords", StartCase::File, NumberedFileBytes(1000), Numbered(1000)},
    {"MoreThanAThousand", StartCase::File, OverFullFile(), Numbered(1000)},
    {"UnreadableDirectory", StartCase::Directory, {}, {}},
};

class StartUp : public EditorTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ShowsTheRecordsAndAnEmptyBuffer)
{
    const StartCase& c = GetParam();
    if (c.kind == StartCase::File)
        WriteAdminDb(c.bytes);
    if (c.kind == StartCase::Directory)
        std::filesystem::create_directory(AdminDbPath());
    const auto before = SnapshotDirectory(AdminDbPath().parent_path());

    OpenEditor();

    std::vector<std::string> labels;
    for (const wxString& label : RowLabels())
        labels.push_back(label.utf8_str().data());
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(Table().adminCount, static_cast<int>(c.labels.size()));
    EXPECT_EQ(SelectedRow(), -1);

    EXPECT_EQ(NameEdit()->GetValue(), "");
    EXPECT_EQ(IdEdit()->GetValue(), "");
    EXPECT_EQ(PasswordEdit()->GetValue(), "");

    ASSERT_EQ(PermissionList()->GetCount(), static_cast<unsigned>(admin::PermissionCount));
    for (int p = 0; p < admin::PermissionCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(PermissionList()->GetString(p),
                  wxString::FromAscii(admin::PermissionNames[p].data(), admin::PermissionNames[p].size()));
        EXPECT_FALSE(PermissionList()->IsChecked(p));
    }
    EXPECT_EQ(PermissionList()->GetSelection(), wxNOT_FOUND);

    EXPECT_FALSE(Button(Frame::ID_BUTTONDELETE)->IsEnabled());
    EXPECT_TRUE(Button(Frame::ID_BUTTONADD)->IsEnabled());
    EXPECT_TRUE(Button(Frame::ID_BUTTONWRITE)->IsEnabled());
    EXPECT_TRUE(Button(Frame::ID_BUTTONCLOSE)->IsEnabled());

    // Damage is mended silently: no window but the main one (a modal one fails the fixture).
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);
    // Reading writes nothing, and a missing file stays missing.
    EXPECT_EQ(SnapshotDirectory(AdminDbPath().parent_path()), before);
}

INSTANTIATE_TEST_SUITE_P(Files, StartUp, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole records of a damaged file are what the table holds, byte for byte.
using StartUpDamaged = EditorTest;

TEST_F(StartUpDamaged, KeepsTheWholeRecords)
{
    WriteAdminDb(FileBytes(kThree, 5));
    OpenEditor();
    ASSERT_EQ(Table().adminCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Bytes expected = testing_support::RecordBytes(kThree[static_cast<std::size_t>(i)]);
        const auto* stored = reinterpret_cast<const unsigned char*>(&Table().admins[i]);
        EXPECT_EQ(Bytes(stored, stored + testing_support::kRecordSize), expected);
    }
}

} // namespace
