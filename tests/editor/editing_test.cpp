// Selecting, editing and writing, driven as a user drives the window: the fields and check marks
// are an edit buffer that reaches a record only when its row is left or "Write to file" is
// pressed, and only that record.
#include "editing_test.h"
#include "desktop.h"

using namespace gui_test;
using namespace editing_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

// ---- Leaving a row commits it, and only it ----------------------------------------------------

enum class Leave { ClickAnotherRow, ArrowDown, ArrowUp, ClickEmptySpace, ControlSpace, WriteToFile };

struct LeaveCase {
    const char* name;
    Leave leave;
    long selectedAfter; // -1: nothing selected
    friend std::ostream& operator<<(std::ostream& os, const LeaveCase& c) { return os << c.name; }
};

class LeaveRow : public EditingTest, public ::testing::WithParamInterface<LeaveCase> {};

// Row 1's name, id, password and two permissions are changed; until the row is left the record
// keeps its old values (the label alone follows the name). Leaving it, whichever way, commits the
// buffer into record 1 and touches no other record; the file then holds exactly that.
TEST_P(LeaveRow, CommitsTheRowLeftAndOnlyIt)
{
    const LeaveCase& c = GetParam();
    if (c.leave == Leave::ControlSpace && !desktop::kListKeysLeaveSelectionAlone)
        GTEST_SKIP() << "Ctrl+Space leaves the selection of this system's list alone";
    WriteAdminDb(FileBytes(kFour));
    OpenEditor();
    ClickRow(1);
    TypeInto(NameEdit(), "Bobby");
    TypeInto(IdEdit(), "new-id");
    TypeInto(PasswordEdit(), "new-pw");
    ClickCheckBox(0);
    ClickCheckBox(2);
    const RecordFields edited{"Bobby", "new-id", "new-pw", {0}};
    ExpectFieldsShow(edited, "edited");

    // Back to the list by clicking the selected row, which raises nothing and commits nothing.
    ClickRow(1);
    ASSERT_EQ(SelectedRow(), 1);
    ExpectTable(kFour, "before leaving");
    std::vector<RecordFields> after = kFour;
    after[1] = edited;
    EXPECT_EQ(RowLabels(), Labels(after)) << "the label follows the name at once";

    switch (c.leave) {
    case Leave::ClickAnotherRow: ClickRow(3); break;
    case Leave::ArrowDown: PressKey(WXK_DOWN); break;
    case Leave::ArrowUp: PressKey(WXK_UP); break;
    case Leave::ClickEmptySpace: ClickBelowRows(); break;
    case Leave::ControlSpace: PressKey(WXK_SPACE, wxMOD_CONTROL); break;
    case Leave::WriteToFile: ClickButton(Frame::ID_BUTTONWRITE); break;
    }

    ExpectTable(after, "after leaving");
    EXPECT_EQ(RowLabels(), Labels(after));
    EXPECT_EQ(SelectedRow(), c.selectedAfter);
    EXPECT_EQ(DeleteEnabled(), c.selectedAfter >= 0);
    // A newly selected row shows its record; otherwise the buffer keeps what was just committed.
    const bool moved = c.selectedAfter >= 0 && c.selectedAfter != 1;
    ExpectFieldsShow(moved ? kFour[static_cast<std::size_t>(c.selectedAfter)] : edited,
                     "fields after leaving");

    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
}

INSTANTIATE_TEST_SUITE_P(Editing, LeaveRow,
                         ::testing::Values(LeaveCase{"ClickAnotherRow", Leave::ClickAnotherRow, 3},
                                           LeaveCase{"ArrowDown", Leave::ArrowDown, 2},
                                           LeaveCase{"ArrowUp", Leave::ArrowUp, 0},
                                           LeaveCase{"ClickEmptySpace", Leave::ClickEmptySpace, -1},
                                           LeaveCase{"ControlSpace", Leave::ControlSpace, -1},
                                           LeaveCase{"WriteToFileStaysOnTheRow", Leave::WriteToFile, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The label shows the name field after every keystroke, down to an empty name, while the record
// keeps the old name; leaving the row stores the empty name.
TEST_F(EditingTest, LabelFollowsEveryKeystrokeAheadOfTheRecord)
{
    WriteAdminDb(FileBytes(kFour));
    OpenEditor();
    ClickRow(2);
    ClickCentre(NameEdit());
    PressKey(WXK_END);

    wxString expected = "Carol";
    for (const char ch : std::string("xyz")) {
        PressKey(ch);
        expected += ch;
        ASSERT_EQ(NameEdit()->GetValue(), expected);
        EXPECT_EQ(RowLabels()[2], expected);
        EXPECT_EQ(Table().GetText(2, admin::TextField::Name), "Carol");
    }
    while (!expected.empty()) {
        PressKey(WXK_BACK);
        expected.RemoveLast();
        ASSERT_EQ(NameEdit()->GetValue(), expected);
        EXPECT_EQ(RowLabels()[2], expected);
        EXPECT_EQ(Table().GetText(2, admin::TextField::Name), "Carol");
    }

    ClickRow(0);
    std::vector<RecordFields> after = kFour;
    after[2].name = "";
    ExpectTable(after, "after leaving");
    EXPECT_EQ(RowLabels(), Labels(after));
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
}

// What the list shows on screen, not only what it holds, follows the name at every keystroke: row 0,
// renamed by typing to row 2's name, is drawn exactly as row 2 was when it was selected.
TEST_F(EditingTest, LabelOnScreenFollowsEveryKeystroke)
{
    WriteAdminDb(FileBytes(kFour));
    OpenEditor();
    const auto rowPixels = [this](long row) {
        wxRect rect;
        EXPECT_TRUE(AdminList()->GetItemRect(row, rect));
        rect.SetPosition(AdminList()->ClientToScreen(rect.GetPosition()));
        Settle(100); // the row is drawn
        return ScreenPixels(rect);
    };
    // Each picture is taken with the focus in the name field, so the selection is drawn alike.
    ClickRow(2);
    ClickCentre(NameEdit());
    const std::vector<std::uint32_t> carol = rowPixels(2);
    ASSERT_FALSE(carol.empty());

    ClickRow(0);
    TypeInto(NameEdit(), "");
    std::vector<std::uint32_t> before = rowPixels(0);
    ASSERT_NE(before, carol);
    for (const char ch : std::string("Carol")) {
        PressKey(ch == 'C' ? 'c' : ch, ch == 'C' ? wxMOD_SHIFT : wxMOD_NONE);
        const std::vector<std::uint32_t> now = rowPixels(0);
        EXPECT_NE(now, before) << "the row looks the same after typing '" << ch << "'";
        before = now;
    }
    ASSERT_EQ(NameEdit()->GetValue(), "Carol");
    EXPECT_EQ(rowPixels(0), carol);
    EXPECT_EQ(Table().GetText(0, admin::TextField::Name), "Alice")
        << "the record waits for the row to be left";
}

// ---- Edits with no row selected ---------------------------------------------------------------

struct NoSelectionCase {
    const char* name;
    long selectedThenCleared; // -1: nothing was ever selected
    friend std::ostream& operator<<(std::ostream& os, const NoSelectionCase& c) { return os << c.name; }
};

class EditWithoutSelection : public EditingTest, public ::testing::WithParamInterface<NoSelectionCase> {};

// With no row selected the fields and the permission list take no input (they are disabled, as
// "Delete" is): clicking them and typing or ticking there changes no field, no mark, no record and
// no label, so nothing looks accepted that would then be lost. "Write to file" writes the file
// back byte for byte; the next selection shows its record and takes input again.
TEST_P(EditWithoutSelection, TakesNoInputAndChangesNothing)
{
    if (!desktop::kListKeysLeaveSelectionAlone)
        GTEST_SKIP() << "this system's list selects a row from the keys typed into it";
    const Bytes original = FileBytes(kFour);
    WriteAdminDb(original);
    OpenEditor();
    if (GetParam().selectedThenCleared >= 0) {
        ClickRow(GetParam().selectedThenCleared);
        ClickBelowRows();
    }
    ASSERT_EQ(SelectedRow(), -1);
    const std::vector<wxWindow*> buffer = {NameEdit(), IdEdit(), PasswordEdit(), PermissionList()};
    for (const wxWindow* control : buffer)
        EXPECT_FALSE(control->IsEnabled()) << control->GetName();
    EXPECT_FALSE(DeleteEnabled());
    const std::vector<wxString> fieldsBefore = {NameEdit()->GetValue(), IdEdit()->GetValue(),
                                                PasswordEdit()->GetValue()};
    const std::vector<bool> marksBefore = CheckMarks();
    EventLog log;
    for (wxTextCtrl* edit : {NameEdit(), IdEdit(), PasswordEdit()})
        log.Watch(edit, wxEVT_TEXT);
    log.Watch(PermissionList(), wxEVT_CHECKLISTBOX);

    // The keys go to the list, which still has the focus: no row's name starts with any of these
    // letters, so its type-ahead selects nothing either.
    TypeInto(NameEdit(), "Mxyz");
    TypeInto(IdEdit(), "x-19");
    TypeInto(PasswordEdit(), "qz");
    ClickCheckBox(12);
    ClickCheckLabel(3);
    PressKey(WXK_SPACE);

    EXPECT_EQ(log.Entries(), std::vector<std::string>{});
    EXPECT_EQ(
        (std::vector<wxString>{NameEdit()->GetValue(), IdEdit()->GetValue(), PasswordEdit()->GetValue()}),
        fieldsBefore);
    EXPECT_EQ(CheckMarks(), marksBefore);
    EXPECT_EQ(RowLabels(), Labels(kFour));
    ExpectTable(kFour, "after typing");
    EXPECT_EQ(SelectedRow(), -1);

    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(original));
    EXPECT_EQ(SelectedRow(), -1);

    ClickRow(3);
    for (const wxWindow* control : buffer)
        EXPECT_TRUE(control->IsEnabled()) << control->GetName();
    ExpectFieldsShow(kFour[3], "the next selection");
    TypeInto(NameEdit(), "Mxyz");
    EXPECT_EQ(RowLabels()[3], "Mxyz");
}

INSTANTIATE_TEST_SUITE_P(Editing, EditWithoutSelection,
                         ::testing::Values(NoSelectionCase{"AtStart", -1},
                                           NoSelectionCase{"AfterClearingTheSelection", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Permission bytes other than 0 and 1 --------------------------------------------------------

struct OddByteCase {
    const char* name;
    std::vector<int> toggled;                    // permission boxes clicked while the row is selected
    bool leaveByWrite;                           // else by selecting row 1
    std::vector<std::pair<int, int>> bytesAfter; // permission -> byte, for record 0
    friend std::ostream& operator<<(std::ostream& os, const OddByteCase& c) { return os << c.name; }
};

class OddPermissionByte : public EditingTest, public ::testing::WithParamInterface<OddByteCase> {
  protected:
    static Bytes WithRecord0Bytes(Bytes file, const std::vector<std::pair<int, int>>& bytes)
    {
        for (int p = 0; p < admin::PermissionCount; ++p)
            file[4 + testing_support::kPermissionsOffset + static_cast<std::size_t>(p)] = 0;
        for (const auto& [p, value] : bytes)
            file[4 + testing_support::kPermissionsOffset + static_cast<std::size_t>(p)] =
                static_cast<unsigned char>(value);
        return file;
    }
};

// Record 0 holds permission bytes 7, 255 and 1. They show checked; committed with a mark left as
// it was, the byte is written back as the server wrote it; a mark the user changes stores 1 or 0.
TEST_P(OddPermissionByte, SurvivesUnlessItsMarkIsChanged)
{
    const OddByteCase& c = GetParam();
    const std::vector<RecordFields> records = {{"Odd", "id-o", "po", {}}, kFour[1]};
    WriteAdminDb(WithRecord0Bytes(FileBytes(records), {{1, 7}, {4, 255}, {6, 1}}));
    OpenEditor();
    ClickRow(0);
    EXPECT_EQ(CheckMarks(), Marks({1, 4, 6}));

    for (const int p : c.toggled)
        ClickCheckBox(p);
    if (c.leaveByWrite)
        ClickButton(Frame::ID_BUTTONWRITE);
    else
        ClickRow(1);
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(WithRecord0Bytes(FileBytes(records), c.bytesAfter)));
}

INSTANTIATE_TEST_SUITE_P(
    Editing, OddPermissionByte,
    ::testing::Values(OddByteCase{"Untouched", {}, false, {{1, 7}, {4, 255}, {6, 1}}},
                      OddByteCase{"UntouchedCommittedByWrite", {}, true, {{1, 7}, {4, 255}, {6, 1}}},
                      OddByteCase{"SevenUnchecked", {1}, false, {{4, 255}, {6, 1}}},
                      OddByteCase{"AnotherChecked", {9}, false, {{1, 7}, {4, 255}, {6, 1}, {9, 1}}},
                      OddByteCase{"OneUncheckedAndAnotherChecked", {6, 0}, true, {{0, 1}, {1, 7}, {4, 255}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Space in the permission list ---------------------------------------------------------------

enum class FocusBy { ClickOnLabel, ArrowFromLabel, ControlArrowFromLabel, TabFromPassword };

struct SpaceCase {
    const char* name;
    FocusBy focus;
    int item; // the permission that gets the focus
    friend std::ostream& operator<<(std::ostream& os, const SpaceCase& c) { return os << c.name; }
};

class SpaceKey : public EditingTest, public ::testing::WithParamInterface<SpaceCase> {};

// Space toggles the focused permission (the one with the focus frame, which Ctrl+arrow moves away
// from the selected one) and nothing else, as a click on its box does; the change is committed
// with the row like any other.
TEST_P(SpaceKey, TogglesTheFocusedPermissionOnly)
{
    const SpaceCase& c = GetParam();
    WriteAdminDb(FileBytes(kFour));
    OpenEditor();
    ClickRow(1);
    switch (c.focus) {
    case FocusBy::ClickOnLabel: ClickCheckLabel(c.item); break;
    case FocusBy::ArrowFromLabel:
        ClickCheckLabel(c.item - 1);
        PressKey(WXK_DOWN);
        break;
    case FocusBy::ControlArrowFromLabel: // moves the focus alone, leaving the selection behind
        ClickCheckLabel(c.item - 1);
        PressKey(WXK_DOWN, wxMOD_CONTROL);
        break;
    case FocusBy::TabFromPassword:
        ClickCentre(PasswordEdit());
        PressKey(WXK_TAB);
        break;
    }
    ASSERT_TRUE(PermissionList()->HasFocus());
    ASSERT_EQ(CheckMarks(), Marks(kFour[1].granted)) << "giving the focus toggles nothing";

    std::vector<int> granted = kFour[1].granted;
    granted.push_back(c.item);
    PressKey(WXK_SPACE);
    EXPECT_EQ(CheckMarks(), Marks(granted));
    PressKey(WXK_SPACE);
    EXPECT_EQ(CheckMarks(), Marks(kFour[1].granted));
    PressKey(WXK_SPACE);
    EXPECT_EQ(CheckMarks(), Marks(granted));

    ClickRow(0);
    std::vector<RecordFields> after = kFour;
    after[1].granted = granted;
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
}

INSTANTIATE_TEST_SUITE_P(Editing, SpaceKey,
                         ::testing::Values(SpaceCase{"AfterClickOnTheLabel", FocusBy::ClickOnLabel, 5},
                                           SpaceCase{"AfterArrowDown", FocusBy::ArrowFromLabel, 17},
                                           SpaceCase{"AfterControlArrowDown", FocusBy::ControlArrowFromLabel,
                                                     11},
                                           SpaceCase{"AfterTabIntoTheList", FocusBy::TabFromPassword, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
