// The toolkit behaviour the window's handlers are built on, pinned on bare controls in a frame of
// their own: if an update of the toolkit changes any of it, these tests say which assumption broke
// before an editing test fails for a reason that is hard to see.
#include "editor_fixture.h"

using namespace gui_test;

namespace {

using Log = std::vector<std::string>;

constexpr int kRows = 5;

class ToolkitTest : public StrictEditorTest {
  protected:
    void SetUp() override
    {
        StrictEditorTest::SetUp();
        window_ = new wxFrame(nullptr, wxID_ANY, "toolkit", wxDefaultPosition, wxSize(560, 460));
        auto* panel = new wxPanel(window_);
        // The same kinds and styles as the editor's controls.
        list_ = new wxListCtrl(panel, wxID_ANY, wxPoint(7, 6), wxSize(253, 300),
                               wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
        list_->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 230);
        for (int i = 0; i < kRows; ++i)
            list_->InsertItem(i, wxString::Format("row %d", i));
        text_ = new wxTextCtrl(panel, wxID_ANY, wxString(), wxPoint(300, 6), wxSize(198, 24));
        checks_ = new wxCheckListBox(panel, wxID_ANY, wxPoint(300, 40), wxSize(198, 300), wxArrayString(),
                                     wxLB_SINGLE);
        for (int i = 0; i < kRows; ++i)
            checks_->Append(wxString::Format("item %d", i));

        log_.Watch(list_, wxEVT_LIST_ITEM_SELECTED);
        log_.Watch(list_, wxEVT_LIST_ITEM_DESELECTED);
        log_.Watch(list_, wxEVT_LIST_ITEM_FOCUSED);
        log_.Watch(list_, wxEVT_LIST_DELETE_ITEM);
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
        StrictEditorTest::TearDown();
    }

    long Selected() const { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    void SelectFromCode(long row)
    {
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }

    wxFrame* window_ = nullptr;
    wxListCtrl* list_ = nullptr;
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
    if (c.clickedBefore >= 0)
        ClickListRow(list_, c.clickedBefore);
    if (c.thenClickEmptySpace)
        ClickBelowRows(list_);
    log_.Clear();

    SelectFromCode(c.selected);
    EXPECT_EQ(log_.Entries(), c.expected) << "inside the call";
    Settle(60);
    EXPECT_EQ(log_.Entries(), c.expected) << "nothing more afterwards";
    EXPECT_EQ(Selected(), c.selected);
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
    void Do(UserAction action)
    {
        switch (action) {
        case UserAction::ClickRow3: return ClickListRow(list_, 3);
        case UserAction::ClickRow1: return ClickListRow(list_, 1);
        case UserAction::ClickEmptySpace: return ClickBelowRows(list_);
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
    ClickListRow(list_, 1);
    ASSERT_EQ(Selected(), 1);
    log_.Clear();

    Do(GetParam().action);
    EXPECT_EQ(log_.Entries(), GetParam().expected);
    EXPECT_EQ(Selected(), GetParam().selectedAfter);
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
    while (list_->GetItemCount() > c.rows)
        list_->DeleteItem(list_->GetItemCount() - 1);
    ClickListRow(list_, c.deleted);
    ASSERT_EQ(Selected(), c.deleted);
    log_.Clear();

    list_->DeleteItem(c.deleted);
    EXPECT_EQ(log_.Entries(), Log{"deleted " + std::to_string(c.deleted)}) << "inside the call";
    Settle(60);
    EXPECT_EQ(log_.Entries(), Log{"deleted " + std::to_string(c.deleted)});
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(list_->GetSelectedItemCount(), 0);
    EXPECT_EQ(list_->GetItemCount(), c.rows - 1);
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

// On a bare check list Space does nothing to the check marks (the window adds that); a click on a
// box toggles its item, which shows that the same list does take input.
TEST_F(ToolkitTest, SpaceOnABareCheckListChangesNoMark)
{
    ClickCheckLabel(checks_, 2);
    ASSERT_EQ(checks_->GetSelection(), 2);
    ASSERT_TRUE(checks_->HasFocus());
    log_.Clear();

    PressKey(WXK_SPACE);
    for (int i = 0; i < kRows; ++i)
        EXPECT_FALSE(checks_->IsChecked(i)) << "item " << i;
    EXPECT_EQ(log_.Entries(), Log{});

    ClickCheckBox(checks_, 3);
    for (int i = 0; i < kRows; ++i)
        EXPECT_EQ(checks_->IsChecked(i), i == 3) << "item " << i;
    EXPECT_EQ(log_.Entries(), Log{"checked 3"});
}

} // namespace
