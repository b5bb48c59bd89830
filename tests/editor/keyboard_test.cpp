// The window driven from the keyboard alone, with real keys: where the focus is at start-up and
// after "Add", arrow keys in a list with nothing selected, the buttons' Alt+ keys, and the edit
// buffer taking input exactly while an admin is selected.
#include "desktop.h"
#include "editor_fixture.h"

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

const std::vector<RecordFields> kThree = {
    {"Alice", "id-a", "pa", {1, 4}},
    {"Bob", "id-b", "pb", {2}},
    {"Carol", "id-c", "pc", {30}},
};

class KeyboardTest : public EditorTest {
  protected:
    void ExpectFieldsShow(const RecordFields& r, const std::string& where)
    {
        EXPECT_EQ(NameEdit()->GetValue(), r.name) << where;
        EXPECT_EQ(IdEdit()->GetValue(), r.id) << where;
        EXPECT_EQ(PasswordEdit()->GetValue(), r.password) << where;
        EXPECT_EQ(CheckMarks(), Marks(r.granted)) << where;
    }

    // Whether the buffer and "Delete" take input, one entry per control.
    std::vector<bool> EditingEnabled() const
    {
        return {NameEdit()->IsEnabled(), IdEdit()->IsEnabled(), PasswordEdit()->IsEnabled(),
                PermissionList()->IsEnabled(), Button(Frame::ID_BUTTONDELETE)->IsEnabled()};
    }
    static std::vector<bool> All(bool enabled) { return std::vector<bool>(5, enabled); }
};

// ---- Start-up -----------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    std::vector<RecordFields> records;
    friend std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }
};

class StartFocus : public KeyboardTest, public ::testing::WithParamInterface<StartCase> {};

// The first key belongs to the list, the only control besides the buttons that takes input before
// an admin is selected.
TEST_P(StartFocus, IsInTheListWithTheBufferDisabled)
{
    WriteAdminDb(FileBytes(GetParam().records));
    OpenEditor();
    EXPECT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));
    EXPECT_EQ(EditingEnabled(), All(false));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, StartFocus,
                         ::testing::Values(StartCase{"ThreeAdmins", kThree}, StartCase{"NoAdmins", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Add, then type -----------------------------------------------------------------------------

struct AddTypeCase {
    const char* name;
    bool keysOnly; // Alt+A and Alt+W, else clicks on the buttons
    long selectedBefore;
    friend std::ostream& operator<<(std::ostream& os, const AddTypeCase& c) { return os << c.name; }
};

class AddThenType : public KeyboardTest, public ::testing::WithParamInterface<AddTypeCase> {};

// After "Add" the focus is in the name field with "New" selected, so the typed name replaces it
// (a space among it adds no second admin) and "Write to file" stores it.
TEST_P(AddThenType, TheTypedNameIsTheNewAdmins)
{
    const AddTypeCase& c = GetParam();
    WriteAdminDb(FileBytes(kThree));
    OpenEditor();
    if (c.selectedBefore >= 0)
        ClickRow(c.selectedBefore);

    if (c.keysOnly)
        PressAlt('a');
    else
        ClickButton(Frame::ID_BUTTONADD);
    ASSERT_EQ(Table().adminCount, 4);
    ASSERT_TRUE(WaitFor([this] { return NameEdit()->HasFocus(); }));
    long from = 0, to = 0;
    NameEdit()->GetSelection(&from, &to);
    EXPECT_EQ(NameEdit()->GetValue(), "New");
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(0L, 3L)) << "the whole of \"New\" is selected";

    TypeText("Zoe Ray");
    EXPECT_EQ(NameEdit()->GetValue(), "Zoe Ray");
    EXPECT_EQ(RowLabels().back(), "Zoe Ray");
    EXPECT_EQ(Table().adminCount, 4);

    if (c.keysOnly)
        PressAlt('w');
    else
        ClickButton(Frame::ID_BUTTONWRITE);
    std::vector<RecordFields> expected = kThree;
    expected.push_back({"Zoe Ray", "", "", {}});
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, AddThenType,
                         ::testing::Values(AddTypeCase{"ClicksNothingSelected", false, -1},
                                           AddTypeCase{"ClicksFromARow", false, 1},
                                           AddTypeCase{"KeysOnly", true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Arrow keys with nothing selected -----------------------------------------------------------

enum class Clear { NeverSelected, ClickOnEmptySpace, ControlSpace };

struct ArrowCase {
    const char* name;
    Clear clear; // how the list came to have no selection (a row was selected first but for Never)
    int key;
    friend std::ostream& operator<<(std::ostream& os, const ArrowCase& c) { return os << c.name; }
};

class ArrowFromNoSelection : public KeyboardTest, public ::testing::WithParamInterface<ArrowCase> {};

// With no row selected an arrow key selects the first admin, wherever the list's focus frame was
// left; from there the arrows move on as usual.
TEST_P(ArrowFromNoSelection, SelectsTheFirstAdmin)
{
    const ArrowCase& c = GetParam();
    if (c.clear == Clear::ControlSpace && !desktop::kListKeysLeaveSelectionAlone)
        GTEST_SKIP() << "Ctrl+Space leaves the selection of this system's list alone";
    WriteAdminDb(FileBytes(kThree));
    OpenEditor();
    switch (c.clear) {
    case Clear::NeverSelected: break;
    case Clear::ClickOnEmptySpace:
        ClickRow(1);
        ClickBelowRows();
        break;
    case Clear::ControlSpace:
        ClickRow(1);
        PressKey(WXK_SPACE, wxMOD_CONTROL);
        break;
    }
    ASSERT_EQ(SelectedRow(), -1);
    ASSERT_TRUE(HasFocusWithin(AdminList()));
    EventLog log;
    log.Watch(AdminList(), wxEVT_LIST_ITEM_SELECTED);
    log.Watch(AdminList(), wxEVT_LIST_ITEM_DESELECTED);

    PressKey(c.key);
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"selected 0"});
    ExpectFieldsShow(kThree[0], "the first admin");
    EXPECT_EQ(EditingEnabled(), All(true));

    PressKey(WXK_DOWN);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"selected 0", "deselected 0", "selected 1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, ArrowFromNoSelection,
    ::testing::Values(ArrowCase{"DownAtStart", Clear::NeverSelected, WXK_DOWN},
                      ArrowCase{"UpAtStart", Clear::NeverSelected, WXK_UP},
                      ArrowCase{"DownAfterEmptySpaceClick", Clear::ClickOnEmptySpace, WXK_DOWN},
                      ArrowCase{"UpAfterEmptySpaceClick", Clear::ClickOnEmptySpace, WXK_UP},
                      ArrowCase{"DownAfterControlSpace", Clear::ControlSpace, WXK_DOWN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, ArrowInAnEmptyListDoesNothing)
{
    OpenEditor();
    ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));
    PressKey(WXK_DOWN);
    PressKey(WXK_UP);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(EditingEnabled(), All(false));
}

// ---- The buttons' Alt+ keys ---------------------------------------------------------------------

// Alt+W from inside a field writes what was typed there, as a click on the button does.
TEST_F(KeyboardTest, AltWWritesFromAField)
{
    WriteAdminDb(FileBytes(kThree));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "changed-id");
    PressAlt('w');
    std::vector<RecordFields> expected = kThree;
    expected[1].id = "changed-id";
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
    EXPECT_EQ(SelectedRow(), 1);
}

// Alt+D deletes the selected admin; with none selected "Delete" is disabled and so is its key.
TEST_F(KeyboardTest, AltDDeletesOnlyWithASelection)
{
    WriteAdminDb(FileBytes(kThree));
    OpenEditor();
    PressAlt('d');
    EXPECT_EQ(Table().adminCount, 3);

    ClickRow(1);
    PressAlt('d');
    EXPECT_EQ(RowLabels(), Labels({kThree[0], kThree[2]}));
    EXPECT_EQ(SelectedRow(), 0);
}

// Alt+C closes the window without writing, as the button does.
TEST_F(KeyboardTest, AltCClosesWithoutWriting)
{
    WriteAdminDb(FileBytes(kThree));
    OpenEditor();
    ClickRow(0);
    TypeInto(NameEdit(), "Changed");
    const auto before = SnapshotDirectory(AdminDbPath().parent_path());
    PressAlt('c');
    EXPECT_TRUE(WaitFor([this] { return !FrameAlive(); }));
    EXPECT_EQ(SnapshotDirectory(AdminDbPath().parent_path()), before);
}

// ---- The buffer takes input exactly while an admin is selected ---------------------------------

TEST_F(KeyboardTest, EditingFollowsTheSelection)
{
    WriteAdminDb(FileBytes({kThree[0]}));
    OpenEditor();
    EXPECT_EQ(EditingEnabled(), All(false)) << "at start";
    PressKey(WXK_DOWN);
    EXPECT_EQ(EditingEnabled(), All(true)) << "selected by an arrow key";
    ClickBelowRows();
    EXPECT_EQ(EditingEnabled(), All(false)) << "after a click on empty space";
    ClickRow(0);
    EXPECT_EQ(EditingEnabled(), All(true)) << "selected by a click";
    ClickButton(Frame::ID_BUTTONDELETE);
    EXPECT_EQ(EditingEnabled(), All(false)) << "after deleting the only admin";
    ExpectFieldsShow(kThree[0], "the deleted admin's values, greyed");
    ClickButton(Frame::ID_BUTTONADD);
    EXPECT_EQ(EditingEnabled(), All(true)) << "after Add";
}

} // namespace
