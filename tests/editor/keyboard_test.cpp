// The window driven from the keyboard alone, with real keys: where the focus is at start-up and
// after "Add", arrow keys in a list with nothing selected, finding an admin by typing the start of
// the name, rows selected from code scrolled into view, the buttons' Alt+ keys, and the edit buffer
// taking input exactly while an admin is selected.
#include "desktop.h"
#include "editor_fixture.h"
#include "platform_controls.h"
#include "text_codec.h"

#include <cstdio>

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

class KeyboardTest : public EditorTest {
  protected:
    // Whether the row shows whole in the list.
    bool RowInView(long row) const
    {
        wxRect rect;
        return AdminList()->GetItemRect(row, rect) && wxRect(AdminList()->GetClientSize()).Contains(rect);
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
                         ::testing::Values(StartCase{"ThreeAdmins", kThreeAdmins}, StartCase{"NoAdmins", {}}),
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
    WriteAdminDb(FileBytes(kThreeAdmins));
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
    std::vector<RecordFields> expected = kThreeAdmins;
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
    WriteAdminDb(FileBytes(kThreeAdmins));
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
    ExpectFieldsShow(kThreeAdmins[0], "the first admin");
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

// ---- Finding an admin by typing ------------------------------------------------------------------

// Names with letters outside ASCII, as the file holds them (Windows-1252).
const std::string kZan = std::string("\x8e") + "an";        // Žan
const std::string kOedipus = std::string("\x8c") + "dipus"; // Œdipus

// Enough admins that most rows are out of view; the ones searched for sit far down, after names
// that start like them.
std::vector<RecordFields> ManyWithClanNames()
{
    std::vector<RecordFields> records;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Player%03d", i);
        records.push_back({name, "", "", {}});
    }
    records.push_back({"[BLU]Bear", "id-bear", "", {3}});
    records.push_back({"[BLU]Falcon4242", "id-falcon", "pf", {1, 2}});
    records.push_back({"-=Sniper=-", "id-sniper", "", {5}});
    records.push_back({"Zed", "", "", {}});
    records.push_back({"Falcon", "", "", {}});
    records.push_back({"Sam", "", "", {}});
    records.push_back({"Big Ben", "id-ben", "", {}});
    records.push_back({kZan, "id-zan", "", {30}});
    records.push_back({kOedipus, "", "", {}});
    return records;
}

long RowNamed(const std::vector<RecordFields>& records, const std::string& name)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].name == name)
            return static_cast<long>(i);
    }
    return -1;
}

struct TypeAheadCase {
    const char* name;
    std::u32string typed;
    std::string found; // the admin selected, in Windows-1252
    friend std::ostream& operator<<(std::ostream& os, const TypeAheadCase& c) { return os << c.name; }
};

class TypeAhead : public KeyboardTest, public ::testing::WithParamInterface<TypeAheadCase> {};

// Typing the start of a name in the list selects the first admin whose name starts so, whatever
// the name starts with, with the notices of a click: the fields show the admin, and the row is
// scrolled into view.
TEST_P(TypeAhead, SelectsTheFirstAdminWhoseNameStartsSo)
{
    const TypeAheadCase& c = GetParam();
    const std::vector<RecordFields> records = ManyWithClanNames();
    const long expected = RowNamed(records, c.found);
    ASSERT_NE(expected, -1);
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));
    ASSERT_FALSE(RowInView(expected)) << "the row starts out of view";
    EventLog log;
    log.Watch(AdminList(), wxEVT_LIST_ITEM_SELECTED);
    log.Watch(AdminList(), wxEVT_LIST_ITEM_DESELECTED);

    TypeText(FromUtf32(c.typed));
    Settle(100);
    EXPECT_EQ(SelectedRow(), expected);
    // Each key may move the selection on, as a click on the row found would.
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().back(), "selected " + std::to_string(expected));
    for (std::size_t i = 1; i < log.Entries().size(); i += 2) {
        EXPECT_EQ(log.Entries()[i], "de" + log.Entries()[i - 1]) << "the row left before the row found";
    }
    const RecordFields& found = records[static_cast<std::size_t>(expected)];
    EXPECT_EQ(NameEdit()->GetValue(), wxString(admin::DecodeToWide(found.name)));
    EXPECT_EQ(IdEdit()->GetValue(), found.id);
    EXPECT_EQ(CheckMarks(), Marks(found.granted));
    EXPECT_EQ(EditingEnabled(), All(true));
    EXPECT_TRUE(RowInView(expected));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, TypeAhead,
                         ::testing::Values(TypeAheadCase{"ClanTag", U"[BLU]F", "[BLU]Falcon4242"},
                                           TypeAheadCase{"ClanTagAlone", U"[BLU]", "[BLU]Bear"},
                                           TypeAheadCase{"LeadingDash", U"-=S", "-=Sniper=-"},
                                           TypeAheadCase{"SmallLetters", U"falc", "Falcon"},
                                           TypeAheadCase{"Digits", U"Player05", "Player050"},
                                           TypeAheadCase{"SpaceInTheName", U"Big B", "Big Ben"},
                                           TypeAheadCase{"CaronLetter", U"\u017d", kZan},
                                           TypeAheadCase{"CaronLetterSmall", U"\u017ea", kZan},
                                           TypeAheadCase{"LigatureSmall", U"\u0153d", kOedipus}),
                         [](const auto& info) { return std::string(info.param.name); });

// From a selected admin, a typed name moves the selection as a click does: the admin left is
// committed first, then the one found is shown.
TEST_F(KeyboardTest, TypeAheadFromASelectedAdminCommitsItFirst)
{
    const std::vector<RecordFields> records = ManyWithClanNames();
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ClickRow(0);
    TypeInto(IdEdit(), "changed");
    ClickRow(0); // the focus back in the list, the row still selected
    EventLog log;
    log.Watch(AdminList(), wxEVT_LIST_ITEM_SELECTED);
    log.Watch(AdminList(), wxEVT_LIST_ITEM_DESELECTED);

    TypeText("-=");
    const long sniper = RowNamed(records, "-=Sniper=-");
    EXPECT_EQ(SelectedRow(), sniper);
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"deselected 0", "selected " + std::to_string(sniper)}));
    EXPECT_EQ(Table().GetText(0, admin::TextField::Id), "changed");
    ExpectFieldsShow(records[static_cast<std::size_t>(sniper)], "the admin found");
}

// A name typed at an ordinary pace is one search, even with a pause between keys shorter than the
// toolkit's own lists allow (GTK's tree view: 5 seconds; Windows' list view: 1 second); a longer
// pause starts a new one.
TEST_F(KeyboardTest, TypeAheadPauseIsTheToolkits)
{
    const auto pause = platform::TypeAheadPause();
    const std::vector<RecordFields> records = ManyWithClanNames();
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));

    TypeText("[BLU]");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Bear"));
    Settle(static_cast<int>(pause.count() * 3 / 10));
    TypeText("F");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Falcon4242")) << "one search after a short pause";

    Settle(static_cast<int>(pause.count() + 300));
    TypeText("S");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "Sam")) << "a new search after the toolkit's pause";
}

// A name that no admin's starts with leaves the selection alone.
TEST_F(KeyboardTest, TypeAheadWithoutAMatchKeepsTheSelection)
{
    const std::vector<RecordFields> records = ManyWithClanNames();
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ClickRow(2);
    TypeText("Zq");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "Zed")) << "Z finds, q then finds nothing";
    TypeText("x");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "Zed"));
}

// The text typed is not shown, so it must never outlive what the user meant by it: a key after which
// no name starts with the text starts a new search, Esc ends one, and Backspace takes back a key.
TEST_F(KeyboardTest, TypeAheadStartsAgainEndsAndTakesBack)
{
    const auto pause = platform::TypeAheadPause();
    const std::vector<RecordFields> records = ManyWithClanNames();
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));

    TypeText("-=S");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "-=Sniper=-"));
    Settle(static_cast<int>(pause.count() * 3 / 10));
    TypeText("Player012");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "Player012")) << "a key that finds nothing starts again";

    PressKey(WXK_ESCAPE);
    TypeText("[BLU]");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Bear")) << "Esc ends the search";
    PressKey(WXK_ESCAPE);
    TypeText("F");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "Falcon")) << "after Esc, F is a search of its own";

    PressKey(WXK_ESCAPE);
    TypeText("[BLU]F");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Falcon4242"));
    PressKey(WXK_BACK);
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Bear")) << "Backspace takes back the F";
    TypeText("F");
    EXPECT_EQ(SelectedRow(), RowNamed(records, "[BLU]Falcon4242")) << "the search goes on from \"[BLU]\"";
    EXPECT_EQ(Table().adminCount, static_cast<int>(records.size())) << "no key reached the rows";
}

// Every capital that Windows-1252 has finds the name that starts with its small form: the 26 of
// ASCII, the 30 of Latin-1 (À to Þ but ×) and Š, Œ, Ž and Ÿ. Each key starts a new search, as
// no name starts with two of them.
TEST_F(KeyboardTest, TypeAheadFoldsEveryCapital)
{
    std::u32string capitals;
    for (char32_t c = U'A'; c <= U'Z'; ++c)
        capitals += c;
    for (char32_t c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7)
            capitals += c;
    }
    capitals += U"\u0160\u0152\u017D\u0178";
    // Each name is the small letter and a digit, in Windows-1252.
    const auto small = [](char32_t capital) -> unsigned char {
        switch (capital) {
        case 0x160: return 0x9A;
        case 0x152: return 0x9C;
        case 0x17D: return 0x9E;
        case 0x178: return 0xFF;
        default: return static_cast<unsigned char>(capital + 0x20);
        }
    };
    std::vector<RecordFields> records;
    for (const char32_t capital : capitals)
        records.push_back({std::string(1, static_cast<char>(small(capital))) + "1", "", "", {}});
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));

    for (std::size_t i = 0; i < capitals.size(); ++i) {
        TypeText(FromUtf32(capitals.substr(i, 1)));
        EXPECT_EQ(SelectedRow(), static_cast<long>(i))
            << "U+" << std::hex << static_cast<unsigned>(capitals[i]);
    }
}

// ---- Rows selected from code are scrolled into view -------------------------------------------

enum class FromCode { Add, DeleteLast, DeleteFirst, FirstArrow };

struct ScrollCase {
    const char* name;
    FromCode action;
    friend std::ostream& operator<<(std::ostream& os, const ScrollCase& c) { return os << c.name; }
};

class ScrolledIntoView : public KeyboardTest, public ::testing::WithParamInterface<ScrollCase> {};

// The row that "Add", "Delete" or the first arrow key selects shows whole, however the list was
// scrolled before.
TEST_P(ScrolledIntoView, RowSelectedFromCodeShows)
{
    std::vector<RecordFields> records;
    for (int i = 0; i < 100; ++i)
        records.push_back({"Admin " + std::to_string(i), "", "", {}});
    WriteAdminDb(FileBytes(records));
    OpenEditor();
    long expected = -1;
    switch (GetParam().action) {
    case FromCode::Add:
        ClickRow(1);
        AdminList()->EnsureVisible(0);
        Settle(50);
        ClickButton(Frame::ID_BUTTONADD);
        expected = 100;
        break;
    case FromCode::DeleteLast:
        ClickRow(99);
        AdminList()->EnsureVisible(0);
        Settle(50);
        ClickButton(Frame::ID_BUTTONDELETE);
        expected = 98;
        break;
    case FromCode::DeleteFirst:
        ClickRow(0);
        AdminList()->EnsureVisible(99);
        Settle(50);
        ClickButton(Frame::ID_BUTTONDELETE);
        expected = 0;
        break;
    case FromCode::FirstArrow: // the start-up focus is in the list, nothing selected
        ASSERT_TRUE(WaitFor([this] { return HasFocusWithin(AdminList()); }));
        AdminList()->EnsureVisible(99);
        Settle(50);
        ASSERT_FALSE(RowInView(0));
        PressKey(WXK_DOWN);
        expected = 0;
        break;
    }
    Settle(50);
    EXPECT_EQ(SelectedRow(), expected);
    EXPECT_TRUE(RowInView(expected));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, ScrolledIntoView,
                         ::testing::Values(ScrollCase{"Add", FromCode::Add},
                                           ScrollCase{"DeleteLast", FromCode::DeleteLast},
                                           ScrollCase{"DeleteFirst", FromCode::DeleteFirst},
                                           ScrollCase{"FirstArrow", FromCode::FirstArrow}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The buttons' Alt+ keys ---------------------------------------------------------------------

// Alt+W from inside a field writes what was typed there, as a click on the button does.
TEST_F(KeyboardTest, AltWWritesFromAField)
{
    WriteAdminDb(FileBytes(kThreeAdmins));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "changed-id");
    PressAlt('w');
    std::vector<RecordFields> expected = kThreeAdmins;
    expected[1].id = "changed-id";
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
    EXPECT_EQ(SelectedRow(), 1);
}

// Alt+D deletes the selected admin; with none selected "Delete" is disabled and so is its key.
TEST_F(KeyboardTest, AltDDeletesOnlyWithASelection)
{
    WriteAdminDb(FileBytes(kThreeAdmins));
    OpenEditor();
    PressAlt('d');
    EXPECT_EQ(Table().adminCount, 3);

    ClickRow(1);
    PressAlt('d');
    EXPECT_EQ(RowLabels(), Labels({kThreeAdmins[0], kThreeAdmins[2]}));
    EXPECT_EQ(SelectedRow(), 0);
}

// Alt+C closes the window without writing, as the button does.
TEST_F(KeyboardTest, AltCClosesWithoutWriting)
{
    WriteAdminDb(FileBytes(kThreeAdmins));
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
    WriteAdminDb(FileBytes({kThreeAdmins[0]}));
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
    ExpectFieldsShow(kThreeAdmins[0], "the deleted admin's values, greyed");
    ClickButton(Frame::ID_BUTTONADD);
    EXPECT_EQ(EditingEnabled(), All(true)) << "after Add";
}

} // namespace
