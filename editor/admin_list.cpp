#include "admin_list.h"

AdminListCtrl::AdminListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             long style, const wxString& name)
    : wxListCtrl(parent, id, pos, size, style | wxLC_VIRTUAL, wxDefaultValidator, name)
{
}

void AdminListCtrl::AssignRows(std::vector<wxString> labels)
{
    labels_ = std::move(labels);
    SetItemCount(static_cast<long>(labels_.size()));
    Refresh();
}

void AdminListCtrl::AppendRow(const wxString& label)
{
    labels_.push_back(label);
    SetItemCount(static_cast<long>(labels_.size()));
    RefreshItem(static_cast<long>(labels_.size()) - 1);
}

void AdminListCtrl::SetRowLabel(long row, const wxString& label)
{
    labels_.at(static_cast<std::size_t>(row)) = label;
    RefreshItem(row);
}

void AdminListCtrl::DeleteRow(long row)
{
    labels_.erase(labels_.begin() + row);
    DeleteItem(row);
}

wxString AdminListCtrl::OnGetItemText(long item, long WXUNUSED(column)) const
{
    // While a row is being deleted the control may still ask for the old last row.
    if (item < 0 || static_cast<std::size_t>(item) >= labels_.size())
        return wxString();
    return labels_[static_cast<std::size_t>(item)];
}
