/*
 * Serves a virtual list's cells from a callback: the control holds only a row count, and painting
 * and the accessible row names both go through one bounds-checked lookup. The cell source must be
 * set before the rows can show any text.
 */
#include "version_list.h"

VersionListCtrl::VersionListCtrl(wxWindow* parent, wxWindowID id, const wxSize& size,
                                 const wxString& accessibleName)
    : wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL,
                 wxDefaultValidator, "VersionList")
{
    accessibility_ =
        platform::MakeListAccessible(this, accessibleName, [this](long row) { return RowText(row); });
}

VersionListCtrl::~VersionListCtrl() = default;

void VersionListCtrl::SetCellSource(CellSource cells)
{
    cells_ = std::move(cells);
}

void VersionListCtrl::ResetRows(long count)
{
    // The selection is held by row number, so it is cleared while that number is still valid;
    // otherwise row 5 would stay selected over different content.
    const long selected = SelectedRow();
    if (selected != -1)
        SetItemState(selected, 0, wxLIST_STATE_SELECTED);
    SetItemCount(count);
    Refresh();
    // Null on Windows, where the native list needs no helper.
    if (accessibility_)
        accessibility_->RowsReset();
}

void VersionListCtrl::SelectRow(long row)
{
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

long VersionListCtrl::SelectedRow() const
{
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

wxString VersionListCtrl::RowText(long row) const
{
    wxString text;
    for (int column = 0; column < GetColumnCount(); ++column) {
        const wxString cell = OnGetItemText(row, column);
        // Empty cells leave no stray separator: "a", "", "b" reads "a, b".
        if (!cell.empty())
            text += (text.empty() ? "" : ", ") + cell;
    }
    return text;
}

wxString VersionListCtrl::OnGetItemText(long item, long column) const
{
    if (!cells_ || item < 0 || item >= GetItemCount())
        return wxString();
    return cells_(item, column);
}
