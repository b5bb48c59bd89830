// The toolkit behaviour the window's handlers are built on, pinned on bare controls in a frame of
// their own: if an update of the toolkit changes any of it, these tests say which assumption broke
// before an editing test fails for a reason that is hard to see. Linux only: these pin wxGTK's
// controls (the generic list, GTK's tree view behind the check list); on Windows the native
// controls behave otherwise where the editor does not depend on it, and the editing tests cover
// what the window promises there.
#include "editor_fixture.h"

using namespace gui_test;

namespace {

using Log = std::vector<std::string>;

constexpr int kRows = 5;

// A list that asks for its labels, as the window's own list does.
class VirtualList : public wxListCtrl {
  public:
    VirtualList(wxWindow* parent, const wxPoint& pos, const wxSize& size)
        : wxListCtrl(parent, wxID_ANY, pos, size,
                     wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxLC_VIRTUAL)
    {
    }

  protected:
    wxString OnGetItemText(long item, long) const override { return wxString::Format("row %ld", item); }
};

class ToolkitTest : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        window_ = new wxFrame(nullptr, wxID_ANY, "toolkit", wxDefaultPosition, wxSize(560, 460));
        auto* panel = new wxPanel(window_);
        // The same kinds and styles as the editor's controls; the list both as an ordinary one and
        // as one that asks for its labels.
        auto* plain = new wxListCtrl(panel, wxID_ANY, wxPoint(7, 6), wxSize(140, 300),
                                     wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
        plain->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 120);
        for (int i = 0; i < kRows; ++i)
            plain->InsertItem(i, wxString::Format("row %d", i));
        auto* virt = new VirtualList(panel, wxPoint(152, 6), wxSize(140, 300));
        virt->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 120);
        virt->SetItemCount(kRows);
        lists_ = {{"ordinary list", plain}, {"virtual list", virt}};
        text_ = new wxTextCtrl(panel, wxID_ANY, wxString(), wxPoint(300, 6), wxSize(198, 24));
        checks_ = new wxCheckListBox(panel, wxID_ANY, wxPoint(300, 40), wxSize(198, 300), wxArrayString(),
                                     wxLB_SINGLE);
        for (int i = 0; i < kRows; ++i)
            checks_->Append(wxString::Format("item %d", i));

        for (const auto& [kind, list] : lists_) {
            log_.Watch(list, wxEVT_LIST_ITEM_SELECTED);
            log_.Watch(list, wxEVT_LIST_ITEM_DESELECTED);
            log_.Watch(list, wxEVT_LIST_ITEM_FOCUSED);
            log_.Watch(list, wxEVT_LIST_DELETE_ITEM);
        }
        log_.Watch(text_, wxEVT_TEXT);
        log_.Watch(checks_, wxEVT_CHECKLISTBOX);

        window_->Show();
        window_->Raise();
        ASSERT_TRUE(WaitFor([this] { return window_->IsShownOnScreen(); }));
        Settle(100);
    }

    void TearDown() override
    {
        window_->Destroy();
        Settle(20);
        EditorTest::TearDown();
    }

    static long Selected(wxListCtrl* list)
    {
        return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }

    static void SelectFromCode(wxListCtrl* list, long row)
    {
        list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }

    wxFrame* window_ = nullptr;
    std::vector<std::pair<std::string, wxListCtrl*>> lists_; // each list test runs on both
    wxTextCtrl* text_ = nullptr;
    wxCheckListBox* checks_ = nullptr;
    EventLog log_;
};

// ---- Selection notices of the list -------------------------------------------------------------

struct CodeSelectionCase {
    const char* name;
    long clickedBefore; // row clicked first, -1 for none
    bool thenClickEmptySpace;
    long selected;
    Log expected;
    friend std::ostream& operator<<(std::ostream& os, const CodeSelectionCase& c) { return os << c.name; }
};

class CodeSelection : public ToolkitTest, public ::testing::WithParamInterface<CodeSelectionCase> {};

// A selection made from code raises its notices synchronously, inside the call: the handlers can
// rely on the old row having been committed by the time the call returns.
TEST_P(CodeSelection, RaisesItsNoticesInsideTheCall)
{
    const CodeSelectionCase& c = GetParam();
    for (const auto& [kind, list] : lists_) {
        SCOPED_TRACE(kind);
        if (c.clickedBefore >= 0)
            ClickRow(c.clickedBefore, list);
        if (c.thenClickEmptySpace)
            ClickBelowRows(list);
        log_.Clear();

        SelectFromCode(list, c.selected);
        EXPECT_EQ(log_.Entries(), c.expected) << "inside the call";
        Settle(60);
        EXPECT_EQ(log_.Entries(), c.expected) << "nothing more afterwards";
        EXPECT_EQ(Selected(list), c.selected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, CodeSelection,
    ::testing::Values(
        CodeSelectionCase{"FromAnotherRow", 0, false, 3, {"focused 3", "deselected 0", "selected 3"}},
        CodeSelectionCase{"FromNoSelection", -1, false, 2, {"focused 2", "selected 2"}},
        CodeSelectionCase{"AfterEmptySpaceClick", 1, true, 3, {"focused 3", "selected 3"}},
        CodeSelectionCase{"OfTheRowLeftByEmptySpaceClick", 1, true, 1, {"selected 1"}},
        CodeSelectionCase{"OfTheSelectedRow", 2, false, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

enum class UserAction { ClickRow3, ClickRow1, ClickEmptySpace, ArrowDown, ArrowUp, ControlSpace };

struct UserSelectionCase {
    const char* name;
    UserAction action; // done with row 1 selected by a click
    long selectedAfter;
    Log expected;
    friend std::ostream& operator<<(std::ostream& os, const UserSelectionCase& c) { return os << c.name; }
};

class UserSelection : public ToolkitTest, public ::testing::WithParamInterface<UserSelectionCase> {
  protected:
    void Do(wxListCtrl* list, UserAction action)
    {
        switch (action) {
        case UserAction::ClickRow3: return ClickRow(3, list);
        case UserAction::ClickRow1: return ClickRow(1, list);
        case UserAction::ClickEmptySpace: return ClickBelowRows(list);
        case UserAction::ArrowDown: return PressKey(WXK_DOWN);
        case UserAction::ArrowUp: return PressKey(WXK_UP);
        case UserAction::ControlSpace: return PressKey(WXK_SPACE, wxMOD_CONTROL);
        }
    }
};

// What a user's clicks and keys in the list raise, starting from row 1 selected by a click: as for
// a selection from code, the old row's deselection always comes before the new row's selection.
TEST_P(UserSelection, RaisesTheDeselectionBeforeTheSelection)
{
    for (const auto& [kind, list] : lists_) {
        SCOPED_TRACE(kind);
        ClickRow(1, list);
        ASSERT_EQ(Selected(list), 1);
        log_.Clear();

        Do(list, GetParam().action);
        EXPECT_EQ(log_.Entries(), GetParam().expected);
        EXPECT_EQ(Selected(list), GetParam().selectedAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, UserSelection,
    ::testing::Values(
        UserSelectionCase{
            "ClickOnAnotherRow", UserAction::ClickRow3, 3, {"focused 3", "deselected 1", "selected 3"}},
        UserSelectionCase{"ClickOnTheSelectedRow", UserAction::ClickRow1, 1, {}},
        UserSelectionCase{"ClickOnEmptySpace", UserAction::ClickEmptySpace, -1, {"deselected 1"}},
        UserSelectionCase{"ArrowDown", UserAction::ArrowDown, 2, {"focused 2", "deselected 1", "selected 2"}},
        UserSelectionCase{"ArrowUp", UserAction::ArrowUp, 0, {"focused 0", "deselected 1", "selected 0"}},
        UserSelectionCase{"ControlSpace", UserAction::ControlSpace, -1, {"deselected 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeleteCase {
    const char* name;
    int rows;
    long deleted;
    friend std::ostream& operator<<(std::ostream& os, const DeleteCase& c) { return os << c.name; }
};

class DeleteSelected : public ToolkitTest, public ::testing::WithParamInterface<DeleteCase> {};

// Deleting the selected row raises no deselection and leaves no row selected; the window selects
// the neighbour itself.
TEST_P(DeleteSelected, RaisesNoDeselectionAndLeavesNothingSelected)
{
    const DeleteCase& c = GetParam();
    for (const auto& [kind, list] : lists_) {
        SCOPED_TRACE(kind);
        while (list->GetItemCount() > c.rows)
            list->DeleteItem(list->GetItemCount() - 1);
        ClickRow(c.deleted, list);
        ASSERT_EQ(Selected(list), c.deleted);
        log_.Clear();

        list->DeleteItem(c.deleted);
        EXPECT_EQ(log_.Entries(), Log{"deleted " + std::to_string(c.deleted)}) << "inside the call";
        Settle(60);
        EXPECT_EQ(log_.Entries(), Log{"deleted " + std::to_string(c.deleted)});
        EXPECT_EQ(Selected(list), -1);
        EXPECT_EQ(list->GetSelectedItemCount(), 0);
        EXPECT_EQ(list->GetItemCount(), c.rows - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkit, DeleteSelected,
                         ::testing::Values(DeleteCase{"First", kRows, 0}, DeleteCase{"Middle", kRows, 2},
                                           DeleteCase{"Last", kRows, kRows - 1}, DeleteCase{"Only", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text fields ------------------------------------------------------------------------------

struct TextNoticeCase {
    const char* name;
    const char* before;
    bool setValue; // SetValue, else ChangeValue
    const char* value;
    int notices;
    friend std::ostream& operator<<(std::ostream& os, const TextNoticeCase& c) { return os << c.name; }
};

class TextNotice : public ToolkitTest, public ::testing::WithParamInterface<TextNoticeCase> {};

// ShowRecord relies on SetValue raising the notice (so the row label follows) even when the text
// does not change; code that must not relabel uses ChangeValue.
TEST_P(TextNotice, IsRaisedBySetValueOnlyInsideTheCall)
{
    const TextNoticeCase& c = GetParam();
    text_->ChangeValue(c.before);
    log_.Clear();

    if (c.setValue)
        text_->SetValue(c.value);
    else
        text_->ChangeValue(c.value);
    EXPECT_EQ(log_.Entries(), Log(static_cast<std::size_t>(c.notices), "text")) << "inside the call";
    Settle(30);
    EXPECT_EQ(log_.Entries(), Log(static_cast<std::size_t>(c.notices), "text"));
    EXPECT_EQ(text_->GetValue(), c.value);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, TextNotice,
                         ::testing::Values(TextNoticeCase{"SetValueChanged", "old", true, "new", 1},
                                           TextNoticeCase{"SetValueUnchanged", "same", true, "same", 1},
                                           TextNoticeCase{"SetValueEmptyOnEmpty", "", true, "", 1},
                                           TextNoticeCase{"ChangeValueChanged", "old", false, "new", 0},
                                           TextNoticeCase{"ChangeValueUnchanged", "same", false, "same", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MaxLengthCase {
    const char* name;
    int length;     // of the value set from code
    int shownAfter; // characters the field then holds
    friend std::ostream& operator<<(std::ostream& os, const MaxLengthCase& c) { return os << c.name; }
};

class MaxLength : public ToolkitTest, public ::testing::WithParamInterface<MaxLengthCase> {};

// A value longer than the limit, set from code, is not cut but thrown away: the window must never
// set one (a stored field always fits its limit).
TEST_P(MaxLength, ValueFromCodeBeyondTheLimitEmptiesTheField)
{
    const MaxLengthCase& c = GetParam();
    text_->SetMaxLength(20);
    text_->ChangeValue("previous");
    text_->SetValue(wxString('x', static_cast<size_t>(c.length)));
    EXPECT_EQ(text_->GetValue(), wxString('x', static_cast<size_t>(c.shownAfter)));
}

INSTANTIATE_TEST_SUITE_P(Toolkit, MaxLength,
                         ::testing::Values(MaxLengthCase{"AtTheLimit", 20, 20},
                                           MaxLengthCase{"OneOver", 21, 0}, MaxLengthCase{"FarOver", 40, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, TypingStopsAtTheMaxLength)
{
    text_->SetMaxLength(20);
    TypeInto(text_, std::string(25, 'k'));
    EXPECT_EQ(text_->GetValue(), wxString('k', 20));
}

// ---- Check list -------------------------------------------------------------------------------

enum class CheckFocus { ClickOnLabel, TabIntoTheList };

struct BareSpaceCase {
    const char* name;
    CheckFocus focus;
    int focusedItem;
    std::vector<int> checkedAfterSpace;
    friend std::ostream& operator<<(std::ostream& os, const BareSpaceCase& c) { return os << c.name; }
};

class BareCheckListSpace : public ToolkitTest, public ::testing::WithParamInterface<BareSpaceCase> {};

// What Space does on a bare check list depends on how the focus got there: after a click on an
// item's text it changes no mark (the window adds that), after Tab it toggles the focused item
// through the box cell, which has the keyboard focus then. The window's own Space handling must
// therefore take over the key rather than add to it, or a Tab user would see two toggles.
TEST_P(BareCheckListSpace, ChangesAMarkOnlyWhenTheBoxHasTheFocus)
{
    const BareSpaceCase& c = GetParam();
    if (c.focus == CheckFocus::ClickOnLabel) {
        ClickCheckLabel(c.focusedItem, checks_);
    } else {
        ClickCentre(text_);
        PressKey(WXK_TAB);
    }
    ASSERT_TRUE(checks_->HasFocus());
    ASSERT_EQ(checks_->GetSelection(), c.focusedItem);
    log_.Clear();

    PressKey(WXK_SPACE);
    std::vector<int> checked;
    for (int i = 0; i < kRows; ++i) {
        if (checks_->IsChecked(i))
            checked.push_back(i);
    }
    EXPECT_EQ(checked, c.checkedAfterSpace);
    Log expected;
    for (const int i : c.checkedAfterSpace)
        expected.push_back("checked " + std::to_string(i));
    EXPECT_EQ(log_.Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, BareCheckListSpace,
    ::testing::Values(BareSpaceCase{"AfterClickOnTheLabel", CheckFocus::ClickOnLabel, 2, {}},
                      BareSpaceCase{"AfterTab", CheckFocus::TabIntoTheList, 0, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A click on a box toggles that item alone.
TEST_F(ToolkitTest, ClickOnABoxTogglesItsItem)
{
    ClickCheckBox(3, checks_);
    for (int i = 0; i < kRows; ++i)
        EXPECT_EQ(checks_->IsChecked(i), i == 3) << "item " << i;
    EXPECT_EQ(log_.Entries(), Log{"checked 3"});
}

} // namespace
