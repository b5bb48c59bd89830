// The list of administrators: one row per record, row i labelled with record i's name (or, while
// that row's name is being edited, with the text typed so far).
#pragma once

#include <wx/listctrl.h>

#include <vector>

// The rows' labels are kept here and handed to the control on demand, so that filling a list of
// 1000 rows costs no more than an empty one: an ordinary list control measures the text of every
// row as it is inserted. Selection, focus and their notices behave exactly as in an ordinary list.
class AdminListCtrl : public wxListCtrl {
  public:
    AdminListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                  const wxString& name);

    void AssignRows(std::vector<wxString> labels);
    void AppendRow(const wxString& label);
    void SetRowLabel(long row, const wxString& label);
    void DeleteRow(long row);

  protected:
    wxString OnGetItemText(long item, long column) const override;

  private:
    std::vector<wxString> labels_;
};
