#include "admin_list.h"

AdminListCtrl::AdminListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             long style, const wxString& name)
    : wxListCtrl(parent, id, pos, size, style | wxLC_VIRTUAL, wxDefaultValidator, name)
{
    accessibility_ = platform::MakeListAccessible(this, _("Administrators"));
    Bind(wxEVT_KEY_DOWN, &AdminListCtrl::OnKeyDown, this);
    Bind(wxEVT_CHAR, &AdminListCtrl::OnChar, this);
}

AdminListCtrl::~AdminListCtrl() = default;

void AdminListCtrl::SetLabelSource(LabelSource labels)
{
    labels_ = std::move(labels);
}

void AdminListCtrl::ResetRows(long count)
{
    selectedRow_ = -1;
    SetItemCount(count);
    Refresh();
    if (accessibility_)
        accessibility_->RowsReset();
}

void AdminListCtrl::AppendRow()
{
    const long row = GetItemCount();
    SetItemCount(row + 1);
    RefreshItem(row);
    if (accessibility_)
        accessibility_->RowAppended(row);
}

void AdminListCtrl::RowLabelChanged(long row)
{
    RefreshItem(row);
    if (accessibility_)
        accessibility_->RowLabelChanged(row);
}

void AdminListCtrl::DeleteRow(long row)
{
    deleting_ = true;
    DeleteItem(row);
    deleting_ = false;
    if (selectedRow_ == row)
        selectedRow_ = -1;
    else if (selectedRow_ > row)
        --selectedRow_;
    if (accessibility_)
        accessibility_->RowDeleted(row);
}

// Selecting from code raises the deselection of the old row and then the selection of the new one
// before it returns, exactly as a click does.
void AdminListCtrl::SelectRow(long row)
{
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

// With no row selected, an arrow key starts at the first row: the toolkit would move on from the
// row that last had the focus and skip the first. During a search by typing, Esc ends it and
// Backspace takes back the last key; otherwise both are the window's.
void AdminListCtrl::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (!typed_.empty() && (key == WXK_ESCAPE || key == WXK_BACK) && !event.HasAnyModifiers()) {
        if (SearchEnded()) {
            event.Skip();
            return;
        }
        if (key == WXK_ESCAPE) {
            typed_.clear();
            return;
        }
        typed_.RemoveLast();
        lastTyped_ = std::chrono::steady_clock::now();
        if (const long row = FindRowStartingWith(typed_); !typed_.empty() && row != -1)
            SelectRow(row);
        return;
    }
    const bool arrow = key == WXK_DOWN || key == WXK_UP || key == WXK_NUMPAD_DOWN || key == WXK_NUMPAD_UP;
    if (!arrow || event.HasAnyModifiers() || GetItemCount() == 0 || GetSelectedItemCount() != 0) {
        event.Skip();
        return;
    }
    SelectRow(0);
}

namespace {

// Letters match in either case, as in the toolkits' own lists. Names hold Windows-1252 text, whose
// letters are ASCII's, Latin-1's, and Š, Œ, Ž and Ÿ with their small forms.
wxUniChar Folded(wxUniChar ch)
{
    const wxUniChar::value_type c = ch.GetValue();
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    switch (c) {
    case 0x152: return 0x153; // Œ
    case 0x160: return 0x161; // Š
    case 0x178: return 0xFF;  // Ÿ
    case 0x17D: return 0x17E; // Ž
    default: return ch;
    }
}

bool StartsWithFolded(const wxString& label, const wxString& typed)
{
    if (label.length() < typed.length())
        return false;
    auto l = label.begin();
    for (const wxUniChar ch : typed) {
        if (Folded(*l) != Folded(ch))
            return false;
        ++l;
    }
    return true;
}

} // namespace

bool AdminListCtrl::SearchEnded()
{
    if (std::chrono::steady_clock::now() - lastTyped_ > platform::TypeAheadPause())
        typed_.clear();
    return typed_.empty();
}

// Any character a name can hold searches: punctuation as much as letters, as clan tags often lead
// a name. A space goes on a search already started; on its own it is the list's. A key after which
// no name starts with what was typed starts a new search: the text typed is not shown, so a search
// that can no longer find anything must not silently swallow the next name typed.
void AdminListCtrl::OnChar(wxKeyEvent& event)
{
    const wxChar ch = event.GetUnicodeKey();
    SearchEnded();
    if (ch == WXK_NONE || ch < WXK_SPACE || ch == WXK_DELETE || event.HasModifiers() || GetItemCount() == 0 ||
        (ch == WXK_SPACE && typed_.empty())) {
        event.Skip();
        return;
    }
    typed_ += ch;
    lastTyped_ = std::chrono::steady_clock::now();
    long row = FindRowStartingWith(typed_);
    if (row == -1 && typed_.length() > 1) {
        typed_ = ch;
        row = FindRowStartingWith(typed_);
    }
    if (row != -1)
        SelectRow(row);
}

long AdminListCtrl::FindRowStartingWith(const wxString& typed) const
{
    const long count = GetItemCount();
    for (long row = 0; row < count; ++row) {
        if (StartsWithFolded(OnGetItemText(row, 0), typed))
            return row;
    }
    return -1;
}

// Before any handler, the window's or another's, sees a selection notice.
bool AdminListCtrl::TryBefore(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_LIST_ITEM_SELECTED) {
        selectedRow_ = static_cast<wxListEvent&>(event).GetIndex();
    } else if (event.GetEventType() == wxEVT_LIST_ITEM_DESELECTED) {
        // A deleted row is not left: nothing may be committed for it (Windows' list reports it).
        if (deleting_)
            return true;
        auto& deselected = static_cast<wxListEvent&>(event);
        if (deselected.GetIndex() == -1)
            deselected.SetIndex(selectedRow_);
        if (deselected.GetIndex() == selectedRow_)
            selectedRow_ = -1;
    }
    return wxListCtrl::TryBefore(event);
}

wxString AdminListCtrl::OnGetItemText(long item, long WXUNUSED(column)) const
{
    // While a row is being deleted the control may still ask for the old last row.
    if (item < 0 || item >= GetItemCount() || !labels_)
        return wxString();
    return labels_(item);
}
