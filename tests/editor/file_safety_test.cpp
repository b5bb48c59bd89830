// "Write to file" at the edges: another program changed the file while the editor was open, the
// file loaded damaged, or it was never read. The window is silent at start-up; these speak only
// when writing would otherwise lose something, or did not do what the user's settings asked.
#include <wx/utils.h>

#include <functional>
#include <set>

#include "editor_fixture.h"
#include "os_support.h"
#include "run_program.h"

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

namespace fs = std::filesystem;

const std::vector<RecordFields> kTwo = {{"Alice", "id-a", "pa", {1}}, {"Bob", "id-b", "pb", {2}}};

using FileSafetyTest = EditorTest;

TEST_F(FileSafetyTest, AChangeByAnotherProgramIsReplacedOnlyWhenTheUserSaysSo)
{
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "id-b2");
    RunAdmindb({"add", "dave"});
    const Bytes withDave = ReadAdminDb();

    // "Do not replace" is the default answer: it leaves the file, the table and the selection.
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(AdminDbIs(withDave)) << "dave, added by the other program, is still there";
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(IdEdit()->GetValue(), "id-b2");
    EXPECT_EQ(Table().adminCount, 2);

    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), wxExpectModal<wxMessageDialog>(wxID_YES));
    std::vector<RecordFields> expected = kTwo;
    expected[1].id = "id-b2";
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));

    // The editor's own write is not someone else's change: no question now (an unexpected dialog
    // fails the test).
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

// "Replace" answers for the change the user was shown. Another change made while the question is
// open is asked about again, and "Do Not Replace" then leaves it.
TEST_F(FileSafetyTest, AChangeMadeWhileTheQuestionIsOpenIsAskedAboutAgain)
{
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "id-b2");
    RunAdmindb({"add", "dave"});

    // Answers "Replace", but only once another program has changed the file again.
    class ReplaceAfterAnotherChange : public wxExpectModal<wxMessageDialog> {
      public:
        explicit ReplaceAfterAnotherChange(std::function<void()> change)
            : wxExpectModal<wxMessageDialog>(wxID_YES), change_(std::move(change))
        {
        }

      protected:
        int OnInvoked(wxMessageDialog*) const override
        {
            change_();
            return wxID_YES;
        }

      private:
        std::function<void()> change_;
    };
    Bytes withErin;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ReplaceAfterAnotherChange([&] {
                      RunAdmindb({"add", "erin"});
                      withErin = ReadAdminDb();
                  }),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    ASSERT_FALSE(withErin.empty());
    EXPECT_TRUE(AdminDbIs(withErin)) << "erin, added while the question was open, is still there";
    EXPECT_EQ(IdEdit()->GetValue(), "id-b2");
}

// A Write that leaves the file as it was keeps no version of it: there would be nothing to undo.
TEST_F(FileSafetyTest, AWriteThatChangesNothingKeepsNoVersion)
{
    const fs::path history = AdminDbPath().parent_path() / test_os::HistoryFolderName;
    const auto versions = [&] {
        std::size_t n = 0;
        if (fs::exists(history)) {
            for (const auto& entry : fs::directory_iterator(history))
                n += entry.path().filename().string().rfind("20", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickButton(Frame::ID_BUTTONWRITE);
    ClickRow(1);
    TypeInto(IdEdit(), "id-b");
    ClickButton(Frame::ID_BUTTONWRITE); // typed back to what it was
    EXPECT_TRUE(AdminDbIs(FileBytes(kTwo)));
    EXPECT_EQ(versions(), 0u);

    TypeInto(IdEdit(), "id-b2");
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_EQ(versions(), 1u) << "a real change is kept";
}

TEST_F(FileSafetyTest, AFileCreatedSinceStartUpIsAChangeToo)
{
    OpenEditor();
    RunAdmindb({"add", "dave"});
    const Bytes withDave = ReadAdminDb();
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(AdminDbIs(withDave));
}

TEST_F(FileSafetyTest, TheFirstWriteOfADamagedFileKeepsItAndSaysWhere)
{
    // 1200 whole records: the window can hold only 1000 of them.
    const Bytes original = testing_support::NumberedFileBytes(1200);
    WriteAdminDb(original);
    OpenEditor();
    ASSERT_EQ(AdminList()->GetItemCount(), 1000);

    ShownMessageBox shown;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
    ASSERT_TRUE(shown.shown);
    const auto damagedCopies = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(AdminDbPath().parent_path())) {
            if (entry.path().filename().string().rfind("admindb.damaged-", 0) == 0)
                names.push_back(entry.path().filename().string());
        }
        return names;
    };
    ASSERT_EQ(damagedCopies().size(), 1u) << "the damaged file is kept beside the new one";
    const std::string kept = damagedCopies().front();
    EXPECT_NE(shown.message.Find(kept), wxNOT_FOUND) << shown.message;
    EXPECT_EQ(shown.style & wxICON_MASK, wxICON_INFORMATION);
    EXPECT_EQ(testing_support::ReadBytes(AdminDbPath().parent_path() / kept), original);
    EXPECT_EQ(ReadAdminDb().size(), 98004u);

    // Only the first write keeps a copy and says so.
    ClickButton(Frame::ID_BUTTONWRITE);
    std::set<std::string> names;
    for (const auto& entry : SnapshotDirectory(AdminDbPath().parent_path()))
        names.insert(entry.first);
    names.erase(".admindb.history"); // where writes keep the versions they replace
    EXPECT_EQ(names, (std::set<std::string>{"admindb", kept}));
}

// The editor reads ADMINDB_HISTORY as admindb does: "OFF" turns the history off. A value it cannot
// use is said once, after the write it applied to, in the box that tells what a write did; the
// window stays silent at start-up.
TEST_F(FileSafetyTest, TheHistorySettingIsReadAsAdmindbReadsItAndOneNotUnderstoodIsSaidOnce)
{
    HistorySetting setting(" OFF ");
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "1");
    ClickButton(Frame::ID_BUTTONWRITE); // no message: an unexpected one fails the test
    EXPECT_EQ(Admindb({"history"}).find("@1"), std::string::npos) << "\"OFF\" keeps no version";

    setting.Set("lots");
    TypeInto(IdEdit(), "2");
    ShownMessageBox shown;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
    ASSERT_TRUE(shown.shown);
    EXPECT_NE(shown.message.Find("ADMINDB_HISTORY must be \"off\" or a number of versions from 0 to 100000"),
              wxNOT_FOUND)
        << shown.message;
    EXPECT_NE(shown.message.Find("keeps the last 50 versions"), wxNOT_FOUND) << shown.message;
    EXPECT_EQ(shown.style & wxICON_MASK, wxICON_INFORMATION);
    EXPECT_EQ(Admindb({"history"}).find("@2"), std::string::npos) << "the default applied: one version";
    EXPECT_NE(Admindb({"history"}).find("@1"), std::string::npos);

    TypeInto(IdEdit(), "3");
    ClickButton(Frame::ID_BUTTONWRITE); // said once
    std::vector<RecordFields> expected = kTwo;
    expected[1].id = "3";
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

} // namespace

// Every write is kept, the editor's too: add, remove, import and an editor Write leave four
// versions, and restoring each gives back the exact bytes of that moment, undoably.
TEST_F(FileSafetyTest, EveryWriteCanBeUndoneTheEditorsToo)
{
    std::vector<Bytes> moments;
    WriteAdminDb(FileBytes(kTwo));
    moments.push_back(ReadAdminDb());
    RunAdmindb({"add", "carol", "--grant", "kick"});
    moments.push_back(ReadAdminDb());
    const std::string exported = Admindb({"export", "--format", "json"});
    testing_support::WriteBytes(AdminDbPath().parent_path() / "list.json",
                                Bytes(exported.begin(), exported.end()));
    RunAdmindb({"remove", "Alice"});
    moments.push_back(ReadAdminDb());
    RunAdmindb({"import", "list.json"});
    moments.push_back(ReadAdminDb());
    OpenEditor();
    ClickRow(0);
    ClickButton(Frame::ID_BUTTONDELETE);
    ClickButton(Frame::ID_BUTTONWRITE);
    const Bytes written = ReadAdminDb();
    ASSERT_NE(written, moments.back());
    fs::remove("list.json");

    const std::string history = Admindb({"history"});
    for (const char* line : {"@1 ", "@2 ", "@3 ", "@4 "})
        EXPECT_NE(history.find(line), std::string::npos) << history;
    EXPECT_EQ(history.find("@5"), std::string::npos) << history;
    EXPECT_NE(history.find("then removed \"Alice\""), std::string::npos) << "the editor's Write: " << history;

    // Each restore is kept too, so the version wanted next is two further back.
    for (int k = 0; k < 4; ++k) {
        RunAdmindb({"restore", "@" + std::to_string(2 * k + 1)});
        EXPECT_EQ(ReadAdminDb(), moments[moments.size() - 1 - static_cast<std::size_t>(k)])
            << "restore " << k;
    }
    RunAdmindb({"undo"});
    EXPECT_EQ(ReadAdminDb(), moments[1]) << "a restore is undone like any write";
}

// The editor's writes are in the write log as the editor's, each with what it changed. After the
// user agreed to replace another program's change, the entry tells what the write changed in the
// list it replaced: the other program's, with dave in it.
TEST_F(FileSafetyTest, EveryWriteIsLoggedAsTheEditorsWithWhatItChanged)
{
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "id-b2");
    ClickButton(Frame::ID_BUTTONWRITE);

    RunAdmindb({"add", "dave", "--reason", "new moderator"});
    ClickRow(0);
    ClickCheckBox(3);
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), wxExpectModal<wxMessageDialog>(wxID_YES));

    const std::string log = Admindb({"log"});
    const std::string granted = "\"Alice\": permissions granted " + std::string(admin::PermissionNames[3]);
    const std::size_t agreed = log.find("with \"admin-editor\"");
    const std::size_t dave = log.find("with \"admindb add\"");
    const std::size_t first = log.find("with \"admin-editor\"", agreed + 1);
    ASSERT_NE(agreed, std::string::npos) << log;
    ASSERT_NE(dave, std::string::npos) << log;
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(agreed, dave) << "newest first: " << log;
    EXPECT_LT(dave, first) << log;
    EXPECT_NE(log.find("\"new moderator\""), std::string::npos) << log;

    const std::string agreedEntry = log.substr(agreed, dave - agreed);
    EXPECT_NE(agreedEntry.find(granted), std::string::npos) << agreedEntry;
    EXPECT_NE(agreedEntry.find("removed  \"dave\""), std::string::npos)
        << "the write replaced dave, added by the other program: " << agreedEntry;
    EXPECT_EQ(agreedEntry.find("id-b2"), std::string::npos)
        << "Bob's id was already written: " << agreedEntry;
    const std::string firstEntry = log.substr(first);
    EXPECT_NE(firstEntry.find("\"Bob\": id \"id-b\" -> \"id-b2\""), std::string::npos) << firstEntry;
    for (const char* password : {"\"pa\"", "\"pb\""})
        EXPECT_EQ(log.find(password), std::string::npos) << log;
}
