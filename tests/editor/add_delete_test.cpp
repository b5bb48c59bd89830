// "Add" and "Delete": the rows stay in step with the records, index for index; adding commits the
// row it leaves, deleting commits nothing anywhere, and the 1001st administrator is refused.
#include "editor_fixture.h"

#include <algorithm>

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

const RecordFields kDefaults{"New", "", "", {}};

// One line per record ("name | id | password | granted permissions"), so that whole tables compare
// and print in one expectation.
std::vector<std::string> Describe(const std::vector<RecordFields>& records)
{
    std::vector<std::string> lines;
    for (const RecordFields& r : records) {
        std::string line = r.name + " | " + r.id + " | " + r.password + " |";
        for (const int p : r.granted)
            line += " " + std::to_string(p);
        lines.push_back(line);
    }
    return lines;
}

bool AnyDeselection(const std::vector<std::string>& log)
{
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& e) { return e.rfind("deselected", 0) == 0; });
}

class AddDeleteTest : public EditorTest {
  protected:
    std::vector<std::string> TableRecords() const
    {
        std::vector<RecordFields> records;
        for (int i = 0; i < Table().adminCount; ++i) {
            RecordFields r{std::string(Table().GetText(i, admin::TextField::Name)),
                           std::string(Table().GetText(i, admin::TextField::Id)),
                           std::string(Table().GetText(i, admin::TextField::Password)),
                           {}};
            for (int p = 0; p < admin::PermissionCount; ++p) {
                if (Table().GetPermission(i, p))
                    r.granted.push_back(p);
            }
            records.push_back(r);
        }
        return Describe(records);
    }

    // Changes every part of the selected row's buffer.
    void EditSelectedRow(const RecordFields& edited, int toggledPermission)
    {
        TypeInto(NameEdit(), edited.name);
        TypeInto(IdEdit(), edited.id);
        TypeInto(PasswordEdit(), edited.password);
        ClickCheckBox(toggledPermission);
    }

    void WatchSelection(EventLog& log)
    {
        log.Watch(AdminList(), wxEVT_LIST_ITEM_SELECTED);
        log.Watch(AdminList(), wxEVT_LIST_ITEM_DESELECTED);
    }
};

// ---- Add ----------------------------------------------------------------------------------------

enum class Before { NothingSelected, RowEdited, SelectionCleared };

struct AddCase {
    const char* name;
    Before before;
    friend std::ostream& operator<<(std::ostream& os, const AddCase& c) { return os << c.name; }
};

class Add : public AddDeleteTest, public ::testing::WithParamInterface<AddCase> {};

// "Add" commits the row it leaves (if one is selected), appends "New", selects it and shows the
// defaults, whatever the buffer held: the new record and the file get the defaults, not the
// previous row's values.
TEST_P(Add, CommitsTheRowLeftAndShowsTheDefaults)
{
    WriteAdminDb(FileBytes(kThreeAdmins));
    OpenEditor();
    std::vector<RecordFields> expected = kThreeAdmins;
    const RecordFields edited{"Ann", "id-ann", "pw-ann", {1, 4, 7}};
    switch (GetParam().before) {
    case Before::NothingSelected: break;
    case Before::RowEdited:
        ClickRow(0);
        EditSelectedRow(edited, 7);
        expected[0] = edited;
        break;
    case Before::SelectionCleared:
        ClickRow(1);
        ClickBelowRows();
        break;
    }
    EventLog log;
    WatchSelection(log);

    ClickButton(Frame::ID_BUTTONADD);

    expected.push_back(kDefaults);
    EXPECT_EQ(TableRecords(), Describe(expected));
    EXPECT_EQ(RowLabels(), Labels(expected));
    EXPECT_EQ(SelectedRow(), 3);
    EXPECT_TRUE(DeleteEnabled());
    ExpectFieldsShow(kDefaults, "after Add");
    // One deselection of the row left (when there was one) and one selection: no handler twice.
    const std::vector<std::string> raised = GetParam().before == Before::RowEdited
                                                ? std::vector<std::string>{"deselected 0", "selected 3"}
                                                : std::vector<std::string>{"selected 3"};
    EXPECT_EQ(log.Entries(), raised);

    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

INSTANTIATE_TEST_SUITE_P(AddDelete, Add,
                         ::testing::Values(AddCase{"WithNothingSelected", Before::NothingSelected},
                                           AddCase{"AfterEditingARow", Before::RowEdited},
                                           AddCase{"AfterClearingTheSelection", Before::SelectionCleared}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Delete -----------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    std::size_t records; // the first this many of kThreeAdmins
    long deleted;
    long selectedAfter; // -1: nothing left to select
    friend std::ostream& operator<<(std::ostream& os, const DeleteCase& c) { return os << c.name; }
};

class Delete : public AddDeleteTest, public ::testing::WithParamInterface<DeleteCase> {};

// The deleted row is edited first. "Delete" removes it with its edits, raises no deselection (so
// nothing is committed into the record that moves into its slot), leaves every other record as it
// was and selects the row above, or the new first row; with nothing left, nothing is selected,
// "Delete" is disabled and the fields keep the deleted record's values.
TEST_P(Delete, DiscardsTheEditAndSelectsTheNeighbour)
{
    const DeleteCase& c = GetParam();
    const std::vector<RecordFields> before(kThreeAdmins.begin(),
                                           kThreeAdmins.begin() + static_cast<long>(c.records));
    WriteAdminDb(FileBytes(before));
    OpenEditor();
    ClickRow(c.deleted);
    const RecordFields edited{"Edited", "edited-id", "edited-pw", {}};
    EditSelectedRow(edited, 9);
    RecordFields shown = edited;
    shown.granted = before[static_cast<std::size_t>(c.deleted)].granted;
    shown.granted.push_back(9);
    EventLog log;
    WatchSelection(log);

    ClickButton(Frame::ID_BUTTONDELETE);

    std::vector<RecordFields> after = before;
    after.erase(after.begin() + c.deleted);
    EXPECT_EQ(TableRecords(), Describe(after));
    EXPECT_EQ(RowLabels(), Labels(after));
    EXPECT_FALSE(AnyDeselection(log.Entries())) << ::testing::PrintToString(log.Entries());
    EXPECT_EQ(SelectedRow(), c.selectedAfter);
    EXPECT_EQ(DeleteEnabled(), c.selectedAfter >= 0);
    if (c.selectedAfter >= 0) {
        EXPECT_EQ(log.Entries(), std::vector<std::string>{"selected " + std::to_string(c.selectedAfter)});
        ExpectFieldsShow(after[static_cast<std::size_t>(c.selectedAfter)], "the new selection");
        // Scrolled into view.
        wxRect rect;
        ASSERT_TRUE(AdminList()->GetItemRect(c.selectedAfter, rect));
        EXPECT_TRUE(wxRect(AdminList()->GetClientSize()).Contains(rect));
    } else {
        EXPECT_EQ(log.Entries(), std::vector<std::string>{});
        ExpectFieldsShow(shown, "the deleted record's buffer");
    }

    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
    if (after.empty()) {
        EXPECT_TRUE(AdminDbIs((Bytes{0, 0, 0, 0})));
    }
}

INSTANTIATE_TEST_SUITE_P(AddDelete, Delete,
                         ::testing::Values(DeleteCase{"FirstSelectsTheNewFirstRow", 3, 0, 0},
                                           DeleteCase{"MiddleSelectsTheRowAbove", 3, 1, 0},
                                           DeleteCase{"LastSelectsTheRowAbove", 3, 2, 1},
                                           DeleteCase{"OnlyLeavesNothingSelected", 1, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class MoveOn { ClickAnotherRow, ArrowDown, ClickEmptySpace };

struct EditAfterDeleteCase {
    const char* name;
    long deleted;
    long selectedAfter; // the row "Delete" selects, which is then edited
    MoveOn moveOn;
    friend std::ostream& operator<<(std::ostream& os, const EditAfterDeleteCase& c) { return os << c.name; }
};

class EditAfterDelete : public AddDeleteTest, public ::testing::WithParamInterface<EditAfterDeleteCase> {};

// The row that "Delete" selects is edited like any other: when the user moves on, its edit is
// committed. What keeps the deletion itself from committing must be over once the deletion is.
TEST_P(EditAfterDelete, IsKeptWhenTheUserMovesOn)
{
    const EditAfterDeleteCase& c = GetParam();
    WriteAdminDb(FileBytes(kThreeAdmins));
    OpenEditor();
    ClickRow(c.deleted);
    ClickButton(Frame::ID_BUTTONDELETE);
    ASSERT_EQ(SelectedRow(), c.selectedAfter);
    std::vector<RecordFields> after = kThreeAdmins;
    after.erase(after.begin() + c.deleted);
    RecordFields edited{"Edited", "edited-id", "edited-pw",
                        after[static_cast<std::size_t>(c.selectedAfter)].granted};
    edited.granted.push_back(9);
    EditSelectedRow(edited, 9);

    switch (c.moveOn) {
    case MoveOn::ClickAnotherRow: ClickRow(1 - c.selectedAfter); break;
    case MoveOn::ArrowDown:
        ClickRow(c.selectedAfter); // back to the list; raises nothing
        PressKey(WXK_DOWN);
        break;
    case MoveOn::ClickEmptySpace: ClickBelowRows(); break;
    }
    ASSERT_NE(SelectedRow(), c.selectedAfter);

    after[static_cast<std::size_t>(c.selectedAfter)] = edited;
    EXPECT_EQ(TableRecords(), Describe(after));
    EXPECT_EQ(RowLabels(), Labels(after));
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
}

INSTANTIATE_TEST_SUITE_P(
    AddDelete, EditAfterDelete,
    ::testing::Values(EditAfterDeleteCase{"MiddleThenClickAnotherRow", 1, 0, MoveOn::ClickAnotherRow},
                      EditAfterDeleteCase{"FirstThenArrowDown", 0, 0, MoveOn::ArrowDown},
                      EditAfterDeleteCase{"LastThenClickEmptySpace", 2, 1, MoveOn::ClickEmptySpace}),
    [](const auto& info) { return std::string(info.param.name); });

// After the last record is deleted, "Add" still works: the new row is selected with the defaults
// (not the deleted record's values the fields were still showing).
TEST_F(AddDeleteTest, AddAfterDeletingTheOnlyRecord)
{
    WriteAdminDb(FileBytes({kThreeAdmins[1]}));
    OpenEditor();
    ClickRow(0);
    ClickButton(Frame::ID_BUTTONDELETE);
    ASSERT_EQ(Table().adminCount, 0);
    ClickButton(Frame::ID_BUTTONADD);
    EXPECT_EQ(TableRecords(), Describe({kDefaults}));
    EXPECT_EQ(SelectedRow(), 0);
    ExpectFieldsShow(kDefaults, "after Add");
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes({kDefaults})));
}

struct AddThenDeleteCase {
    const char* name;
    long editedBeforeAdd; // -1: nothing selected
    friend std::ostream& operator<<(std::ostream& os, const AddThenDeleteCase& c) { return os << c.name; }
};

class AddThenDelete : public AddDeleteTest, public ::testing::WithParamInterface<AddThenDeleteCase> {};

// "Add" at once followed by "Delete" removes the new record and selects the row that was last
// before it; the records are as before, but for the row "Add" committed.
TEST_P(AddThenDelete, LeavesTheRecordsAsBeforeButForTheCommit)
{
    const long edited = GetParam().editedBeforeAdd;
    WriteAdminDb(FileBytes(kThreeAdmins));
    OpenEditor();
    std::vector<RecordFields> expected = kThreeAdmins;
    if (edited >= 0) {
        ClickRow(edited);
        TypeInto(NameEdit(), "Renamed");
        expected[static_cast<std::size_t>(edited)].name = "Renamed";
    }

    ClickButton(Frame::ID_BUTTONADD);
    ClickButton(Frame::ID_BUTTONDELETE);

    EXPECT_EQ(TableRecords(), Describe(expected));
    EXPECT_EQ(RowLabels(), Labels(expected));
    EXPECT_EQ(SelectedRow(), 2);
    ExpectFieldsShow(expected[2], "the row above the deleted one");
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

INSTANTIATE_TEST_SUITE_P(AddDelete, AddThenDelete,
                         ::testing::Values(AddThenDeleteCase{"WithNothingSelected", -1},
                                           AddThenDeleteCase{"AfterEditingTheMiddleRow", 1},
                                           AddThenDeleteCase{"AfterEditingTheLastRow", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The 1000 limit ---------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    int recordsAtStart;
    long editedRow; // -1: nothing selected
    friend std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.name; }
};

class Limit : public AddDeleteTest, public ::testing::WithParamInterface<LimitCase> {};

// Up to 1000 records "Add" works; the 1001st is refused by an information box with an empty
// caption and only OK, over the window, and nothing else changes: the selection stays and its
// buffer is not committed.
TEST_P(Limit, RefusesThe1001stAdministrator)
{
    const LimitCase& c = GetParam();
    std::vector<RecordFields> expected = testing_support::NumberedRecords(c.recordsAtStart);
    WriteAdminDb(FileBytes(expected));
    OpenEditor();
    if (c.editedRow >= 0) {
        ClickRow(c.editedRow);
        TypeInto(NameEdit(), "Edited");
        expected[static_cast<std::size_t>(c.editedRow)].name = "Edited";
    }
    while (Table().adminCount < admin::MaxAdmins) {
        ClickButton(Frame::ID_BUTTONADD);
        expected.push_back(kDefaults);
        ASSERT_EQ(SelectedRow(), Table().adminCount - 1);
        TypeInto(NameEdit(), "Last");
    }
    ASSERT_EQ(AdminList()->GetItemCount(), admin::MaxAdmins);
    const long selected = SelectedRow();
    const std::vector<std::string> tableBefore = TableRecords();
    const std::vector<wxString> labelsBefore = RowLabels();
    const wxString nameBefore = NameEdit()->GetValue();
    const bool deleteBefore = DeleteEnabled();

    ShownMessageBox shown;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONADD), ExpectMessageBox(shown));

    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.message, "Cannot add more than 1000 admins.");
    EXPECT_EQ(shown.caption, "");
    EXPECT_EQ(shown.style & wxICON_MASK, wxICON_INFORMATION);
    EXPECT_EQ(shown.style & (wxOK | wxCANCEL | wxYES_NO | wxHELP), wxOK);
    EXPECT_EQ(shown.parent, frame_);

    EXPECT_EQ(Table().adminCount, admin::MaxAdmins);
    EXPECT_EQ(TableRecords(), tableBefore);
    EXPECT_EQ(RowLabels(), labelsBefore);
    EXPECT_EQ(SelectedRow(), selected);
    EXPECT_EQ(NameEdit()->GetValue(), nameBefore);
    EXPECT_EQ(DeleteEnabled(), deleteBefore);

    // "Write to file" commits the buffer the refusal left alone.
    if (selected >= 0)
        expected[static_cast<std::size_t>(selected)].name = std::string(nameBefore.utf8_str());
    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

INSTANTIATE_TEST_SUITE_P(AddDelete, Limit,
                         ::testing::Values(LimitCase{"From999AfterEditingARow", 999, 5},
                                           LimitCase{"FullWithNothingSelected", 1000, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
