// The history dialog through the real window: the versions that admindb's writes kept, listed with
// who wrote them and why; what restoring one would change, worded as "admindb diff @N" words it; a
// restore that makes the file exactly the version and is logged as the editor's; the filter by the
// selected admin; the keyboard alone; and what it says when there is nothing to show.
#include <wx/checkbox.h>
#include <wx/display.h>

#include "editor_fixture.h"
#include "history_dialog.h"
#include "logged_history.h"
#include "os_support.h"
#include "version_list.h"

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

namespace fs = std::filesystem;

// Alice, Bob and Carol, then three writes by admindb, oldest first. Newest first, the versions are
// @1 (the file before "remove Carol"), @2 (before "add Dave") and @3 (the file as it started).
const std::vector<RecordFields> kStart = {
    {"Alice", "id-a", "pa", {1, 4}},
    {"Bob", "id-b", "pb", {2}},
    {"Carol", "id-c", "pc", {30}},
};
struct Write {
    std::vector<std::string> args;
    const char* command;
    const char* reason;
};
const Write kWrites[] = {
    {{"set", "Bob", "--grant", "kick"}, "admindb set", "bob kicks too"},
    {{"add", "Dave"}, "admindb add", "new moderator"},
    {{"remove", "Carol"}, "admindb remove", "carol left"},
};

class HistoryTest : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        WriteAdminDb(FileBytes(kStart));
    }

    void WriteThreeTimes()
    {
        for (const Write& w : kWrites) {
            std::vector<std::string> args = w.args;
            args.insert(args.end(), {"--reason", w.reason});
            RunAdmindb(args);
        }
    }

    // The bytes of version @number as the history keeps them.
    static Bytes VersionBytes(int number)
    {
        const admin::History history = admin::ReadHistory();
        const admin::Version* version = admin::FindVersion(history, number);
        std::vector<unsigned char> bytes;
        std::string error;
        if (!version || !admin::ReadVersionBytes(*version, bytes, error))
            ADD_FAILURE() << "no version @" << number << " " << error;
        return Bytes(bytes.begin(), bytes.end());
    }

    // Opens the dialog with a click on "History..." and runs `steps` in it; they end it.
    void InHistoryDialog(const std::function<void(HistoryDialog&)>& steps, bool byKeyboard = false)
    {
        ShowForReal shown("HistoryDialog", [&](wxDialog& dialog) {
            auto* history = dynamic_cast<HistoryDialog*>(&dialog);
            ASSERT_NE(history, nullptr);
            ASSERT_TRUE(WaitFor([&] { return history->IsShownOnScreen(); }));
            Settle(100);
            steps(*history);
        });
        if (byKeyboard)
            PressAlt('H');
        else
            ClickButton(Frame::ID_BUTTONHISTORY);
        WaitFor([&] { return shown.Runs() > 0; });
        EXPECT_EQ(shown.Runs(), 1) << "the history dialog was not shown";
    }

    template <typename T> static T* In(HistoryDialog& dialog, int id)
    {
        return dynamic_cast<T*>(wxWindow::FindWindowById(id, &dialog));
    }
    static VersionListCtrl* Versions(HistoryDialog& d)
    {
        return In<VersionListCtrl>(d, HistoryDialog::ID_VERSIONLIST);
    }
    static wxString Changes(HistoryDialog& d)
    {
        return In<wxTextCtrl>(d, HistoryDialog::ID_CHANGESTEXT)->GetValue();
    }
    static wxString Status(HistoryDialog& d)
    {
        return In<wxStaticText>(d, HistoryDialog::ID_STATUSTEXT)->GetLabel();
    }
    // The versions the list shows, as "@N".
    static std::vector<wxString> ShownVersions(HistoryDialog& d)
    {
        std::vector<wxString> shown;
        for (long row = 0; row < Versions(d)->GetItemCount(); ++row)
            shown.push_back(d.CellText(row, HistoryDialog::ColumnVersion));
        return shown;
    }
    // The dialog's child that holds the keyboard focus (the list's is in a window of its own).
    static wxString FocusedIn(HistoryDialog& d)
    {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
            if (w->GetParent() == &d)
                return w->GetName();
        }
        return "(none)";
    }
    void ClickIn(HistoryDialog& d, int id) { ClickCentre(wxWindow::FindWindowById(id, &d)); }
    void ExpectSelected(HistoryDialog& d, long row, const std::string& where)
    {
        EXPECT_TRUE(WaitFor([&] { return Versions(d)->SelectedRow() == row; }, 1000))
            << where << ": row " << Versions(d)->SelectedRow() << " is selected, not " << row;
    }
};

// Each of admindb's writes shows with its reason, its writer and its command, newest first; a row's
// Changes say what restoring it would change, in exactly the words of "admindb diff @N".
TEST_F(HistoryTest, ListsAdmindbsWritesWithTheirReasonsAndWriter)
{
    WriteThreeTimes();
    const admin::LoggedHistory logged = admin::ReadLoggedHistory();
    ASSERT_EQ(logged.log.entries.size(), 3u);
    const std::string user = logged.log.entries.back().user;
    ASSERT_FALSE(user.empty());
    OpenEditor();

    InHistoryDialog([&](HistoryDialog& d) {
        EXPECT_NE(d.GetTitle().Find("History"), wxNOT_FOUND) << d.GetTitle();
        EXPECT_NE(Status(d).Find("3 versions"), wxNOT_FOUND) << Status(d);
        EXPECT_EQ(ShownVersions(d), (std::vector<wxString>{"@1", "@2", "@3"}));
        for (long row = 0; row < 3; ++row) {
            const Write& w = kWrites[2 - row];
            EXPECT_EQ(d.CellText(row, HistoryDialog::ColumnReason), w.reason) << row;
            EXPECT_EQ(d.CellText(row, HistoryDialog::ColumnCommand), w.command) << row;
            EXPECT_EQ(d.CellText(row, HistoryDialog::ColumnWriter), wxString::FromUTF8(user)) << row;
            EXPECT_FALSE(d.CellText(row, HistoryDialog::ColumnTime).empty()) << row;
        }
        EXPECT_EQ(d.CellText(0, HistoryDialog::ColumnChanges), "removed \"Carol\"");
        EXPECT_EQ(d.CellText(2, HistoryDialog::ColumnChanges), "changed \"Bob\": permissions granted kick");

        // The newest is selected as the dialog opens; a click selects another.
        for (const long row : {0L, 2L}) {
            if (row != 0)
                ClickRow(row, Versions(d));
            ExpectSelected(d, row, "row " + std::to_string(row));
            const std::string diff = Admindb({"diff", "@" + std::to_string(row + 1)});
            EXPECT_TRUE(Changes(d).EndsWith(wxString::FromUTF8(diff))) << Changes(d) << "\nnot\n" << diff;
        }
        ClickIn(d, HistoryDialog::ID_BUTTONCLOSE);
    });
    EXPECT_TRUE(AdminDbIs(FileBytes({kStart[0], {"Bob", "id-b", "pb", {1, 2}}, {"Dave", "", "", {}}})));
}

// "Restore" makes the file exactly the version's bytes through the document's rules; the main list
// shows the restored admins, and the log tells the editor's restore with what it changed. The file
// it replaced is kept, so the restore can be undone.
TEST_F(HistoryTest, RestoreWritesTheVersionsExactBytesAndIsLoggedAsTheEditors)
{
    WriteThreeTimes();
    const Bytes before = ReadAdminDb();
    const Bytes version = VersionBytes(2); // Alice, Bob with kick, Carol: Dave not yet added
    OpenEditor();

    InHistoryDialog([&](HistoryDialog& d) {
        ClickRow(1, Versions(d));
        ExpectSelected(d, 1, "the click");
        ClickIn(d, HistoryDialog::ID_BUTTONRESTORE);
    });
    EXPECT_TRUE(WaitFor([&] { return ReadAdminDb() == version; }));
    EXPECT_TRUE(AdminDbIs(version));
    EXPECT_EQ(RowLabels(), (std::vector<wxString>{"Alice", "Bob", "Carol"}));
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_FALSE(DeleteEnabled());

    const admin::LoggedHistory logged = admin::ReadLoggedHistory();
    ASSERT_EQ(logged.log.entries.size(), 4u);
    const admin::LogEntry& restore = logged.log.entries.back();
    EXPECT_EQ(restore.origin.program, "admin-editor");
    EXPECT_EQ(restore.origin.command, "admin-editor restore");
    EXPECT_EQ(restore.added, (std::vector<std::string>{"Carol"}));
    EXPECT_EQ(restore.removed, (std::vector<std::string>{"Dave"}));
    EXPECT_TRUE(restore.changed.empty());
    ASSERT_EQ(logged.history.versions.size(), 4u);
    EXPECT_EQ(VersionBytes(1), before) << "the file the restore replaced is kept";
    EXPECT_EQ(logged.ReplacedBy(0), &restore);
}

// Edits not yet written are never lost to a restore: the editor asks, and writes them first or
// restores nothing.
TEST_F(HistoryTest, EditsNotYetWrittenAreWrittenFirstOrNothingIsRestored)
{
    WriteThreeTimes();
    const Bytes version = VersionBytes(3);
    OpenEditor();
    ClickRow(0);
    TypeInto(IdEdit(), "edited");
    std::vector<RecordFields> edited = {
        {"Alice", "edited", "pa", {1, 4}}, {"Bob", "id-b", "pb", {1, 2}}, {"Dave", "", "", {}}};
    const auto restoreOldest = [&](HistoryDialog& d) {
        ClickRow(2, Versions(d));
        ExpectSelected(d, 2, "the click");
        ClickIn(d, HistoryDialog::ID_BUTTONRESTORE);
    };

    wxTEST_DIALOG(InHistoryDialog(restoreOldest), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(AdminDbIs(FileBytes({kStart[0], edited[1], edited[2]}))) << "Cancel restores nothing";
    EXPECT_EQ(admin::ReadHistory().versions.size(), 3u);

    wxTEST_DIALOG(InHistoryDialog(restoreOldest), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(AdminDbIs(version));
    EXPECT_EQ(VersionBytes(1), FileBytes(edited)) << "the edits were written, and kept by the restore";
}

// Another program's writes since the editor read the file are replaced only when the user agrees,
// even by a version that holds the very list the editor shows.
TEST_F(HistoryTest, AnotherProgramsChangeIsReplacedOnlyWhenTheUserAgrees)
{
    OpenEditor(); // it shows the file as it started, which is @3 once admindb has written
    WriteThreeTimes();
    const Bytes written = ReadAdminDb();
    const auto restoreOldest = [&](HistoryDialog& d) {
        ClickRow(2, Versions(d));
        ExpectSelected(d, 2, "the click");
        ClickIn(d, HistoryDialog::ID_BUTTONRESTORE);
    };
    wxTEST_DIALOG(InHistoryDialog(restoreOldest), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(AdminDbIs(written));
    wxTEST_DIALOG(InHistoryDialog(restoreOldest), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(AdminDbIs(FileBytes(kStart)));
    EXPECT_EQ(VersionBytes(1), written);
}

// The filter keeps the rows whose write touched the admin selected in the main window.
struct FilterCase {
    const char* name;
    long adminRow;
    std::vector<wxString> kept;
    friend std::ostream& operator<<(std::ostream& os, const FilterCase& c) { return os << c.name; }
};

class HistoryFilter : public HistoryTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(HistoryFilter, KeepsTheRowsOfTheSelectedAdmin)
{
    const FilterCase& c = GetParam();
    WriteThreeTimes();
    OpenEditor();
    ClickRow(c.adminRow);
    InHistoryDialog([&](HistoryDialog& d) {
        auto* only = In<wxCheckBox>(d, HistoryDialog::ID_ONLYSELECTED);
        ASSERT_TRUE(only->IsEnabled());
        ClickCentre(only);
        ASSERT_TRUE(WaitFor([&] { return only->IsChecked(); }));
        EXPECT_EQ(ShownVersions(d), c.kept);
        if (c.kept.empty()) {
            EXPECT_FALSE(In<wxButton>(d, HistoryDialog::ID_BUTTONRESTORE)->IsEnabled());
            EXPECT_NE(Changes(d).Find("No kept version"), wxNOT_FOUND) << Changes(d);
        } else {
            ExpectSelected(d, 0, "the filtered list");
        }
        ClickCentre(only);
        ASSERT_TRUE(WaitFor([&] { return !only->IsChecked(); }));
        EXPECT_EQ(ShownVersions(d), (std::vector<wxString>{"@1", "@2", "@3"}));
        PressKey(WXK_ESCAPE);
    });
}

// Main list after the three writes: Alice, Bob, Dave. Carol left in the newest write, so with no
// admin of that name in the list, her rows are reached through a version: see the restore tests.
INSTANTIATE_TEST_SUITE_P(Window, HistoryFilter,
                         ::testing::Values(FilterCase{"Bob", 1, {"@3"}}, FilterCase{"Dave", 2, {"@2"}},
                                           FilterCase{"AliceWhomNoWriteTouched", 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an admin selected the filter is greyed.
TEST_F(HistoryTest, TheFilterNeedsASelectedAdmin)
{
    WriteThreeTimes();
    OpenEditor();
    InHistoryDialog([&](HistoryDialog& d) {
        EXPECT_FALSE(In<wxCheckBox>(d, HistoryDialog::ID_ONLYSELECTED)->IsEnabled());
        PressKey(WXK_ESCAPE);
    });
}

// Keys alone: Alt+H opens it with the focus in the list, the arrows choose a version, Alt+O filters,
// Alt+R restores; Esc and Alt+C close it and write nothing.
TEST_F(HistoryTest, WorksFromTheKeyboardAlone)
{
    WriteThreeTimes();
    const Bytes version = VersionBytes(2);
    OpenEditor();
    PressKey(WXK_DOWN);
    PressKey(WXK_DOWN); // Bob
    ASSERT_TRUE(WaitFor([&] { return SelectedRow() == 1; }));

    const auto before = SnapshotDirectory(AdminDbPath().parent_path());
    for (const auto& close :
         std::vector<std::function<void()>>{[&] { PressKey(WXK_ESCAPE); }, [&] { PressAlt('C'); }}) {
        InHistoryDialog(
            [&](HistoryDialog& d) {
                EXPECT_TRUE(HasFocusWithin(Versions(d)));
                close();
            },
            true);
        EXPECT_TRUE(FrameAlive());
    }
    EXPECT_EQ(SnapshotDirectory(AdminDbPath().parent_path()), before);

    // Tab walks the dialog's controls in their order on screen, Shift+Tab back.
    InHistoryDialog(
        [&](HistoryDialog& d) {
            const std::vector<wxString> forward = {"VersionList",   "ChangesText", "OnlySelectedCheck",
                                                   "ButtonRestore", "ButtonClose", "VersionList"};
            std::vector<wxString> order = {FocusedIn(d)};
            for (std::size_t i = 1; i < forward.size(); ++i) {
                PressKey(WXK_TAB);
                order.push_back(FocusedIn(d));
            }
            EXPECT_EQ(order, forward);
            order = {FocusedIn(d)};
            for (std::size_t i = 1; i < forward.size(); ++i) {
                PressKey(WXK_TAB, wxMOD_SHIFT);
                order.push_back(FocusedIn(d));
            }
            EXPECT_EQ(order, std::vector<wxString>(forward.rbegin(), forward.rend()));
            PressKey(WXK_DOWN);
            ExpectSelected(d, 1, "Down after Shift+Tab");
            PressKey(WXK_ESCAPE);
        },
        true);
    InHistoryDialog(
        [&](HistoryDialog& d) {
            PressAlt('O');
            EXPECT_EQ(ShownVersions(d), (std::vector<wxString>{"@3"})) << "Bob's rows only";
            PressAlt('O');
            EXPECT_EQ(ShownVersions(d), (std::vector<wxString>{"@1", "@2", "@3"}));
            PressKey(WXK_ESCAPE);
        },
        true);
    InHistoryDialog(
        [&](HistoryDialog& d) {
            ExpectSelected(d, 0, "at opening");
            PressKey(WXK_DOWN);
            ExpectSelected(d, 1, "Down");
            EXPECT_TRUE(Changes(d).EndsWith(wxString::FromUTF8(Admindb({"diff", "@2"})))) << Changes(d);
            PressAlt('R');
        },
        true);
    EXPECT_TRUE(WaitFor([&] { return ReadAdminDb() == version; }));
    EXPECT_TRUE(AdminDbIs(version));
}

// At any text size the dialog lies within the screen, and each control within it shows its text
// whole: the layout tests run this at the default font, 14 pt and 18 pt, and 150% and 200% text.
class HistoryLayout : public HistoryTest {};

TEST_F(HistoryLayout, FitsTheScreenAndCutsNothing)
{
    WriteThreeTimes();
    OpenEditor();
    ClickRow(1);
    InHistoryDialog([&](HistoryDialog& d) {
        const wxRect screen = wxDisplay(&d).GetClientArea();
        EXPECT_TRUE(screen.Contains(d.GetScreenRect()))
            << ::testing::PrintToString(d.GetScreenRect()) << " on " << ::testing::PrintToString(screen);
        const wxRect client(d.GetClientSize());
        for (wxWindow* child : d.GetChildren()) {
            EXPECT_TRUE(client.Contains(child->GetRect()))
                << child->GetName() << " " << ::testing::PrintToString(child->GetRect());
            auto* control = dynamic_cast<wxControl*>(child);
            if (!control || dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxListCtrl*>(child))
                continue;
            const wxSize text = control->GetTextExtent(control->GetLabelText());
            if (dynamic_cast<wxStaticText*>(child) && control->GetLabelText().Contains("\n"))
                continue; // wrapped: its lines are narrower than the whole
            EXPECT_LE(text.x, child->GetClientSize().x) << child->GetName();
            EXPECT_LE(text.y, child->GetClientSize().y) << child->GetName();
        }
        // As many versions show as at the default font.
        EXPECT_GE(Versions(d)->GetCountPerPage(), 5);
        PressKey(WXK_ESCAPE);
    });
}

// With nothing to show, the dialog says why, offers no restore, and the main window is unchanged.
struct EmptyCase {
    const char* name;
    const char* setting; // ADMINDB_HISTORY, or null
    bool historyIsAFile; // the history folder's name taken by a file: it cannot be read
    const char* says;
    friend std::ostream& operator<<(std::ostream& os, const EmptyCase& c) { return os << c.name; }
};

class EmptyHistory : public HistoryTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyHistory, SaysWhyAndChangesNothing)
{
    const EmptyCase& c = GetParam();
    std::optional<HistorySetting> setting;
    if (c.setting)
        setting.emplace(c.setting);
    if (c.historyIsAFile)
        testing_support::WriteBytes(AdminDbPath().parent_path() / test_os::HistoryFolderName, {'x'});
    OpenEditor();
    ClickRow(1);
    const auto before = SnapshotDirectory(AdminDbPath().parent_path());
    InHistoryDialog([&](HistoryDialog& d) {
        EXPECT_NE(Status(d).Find(c.says), wxNOT_FOUND) << Status(d);
        EXPECT_EQ(Versions(d)->GetItemCount(), 0);
        EXPECT_FALSE(In<wxButton>(d, HistoryDialog::ID_BUTTONRESTORE)->IsEnabled());
        ClickIn(d, HistoryDialog::ID_BUTTONCLOSE);
    });
    EXPECT_EQ(SnapshotDirectory(AdminDbPath().parent_path()), before);
    EXPECT_EQ(RowLabels(), Labels(kStart));
    EXPECT_EQ(SelectedRow(), 1);
    ExpectFieldsShow(kStart[1], "after the dialog");
}

INSTANTIATE_TEST_SUITE_P(Window, EmptyHistory,
                         ::testing::Values(EmptyCase{"NoVersionsYet", nullptr, false, "No versions"},
                                           EmptyCase{"HistoryOff", "off", false, "History is off"},
                                           EmptyCase{"Unreadable", nullptr, true, "cannot be read"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
