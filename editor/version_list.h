// The history dialog's list of kept versions: a virtual report list whose cells are asked for
// when shown, so that thousands of versions open as fast as a few. A screen reader reads each row
// whole, every column, as its name.
#pragma once

#include <wx/listctrl.h>

#include <functional>
#include <memory>

#include "platform_controls.h"

class VersionListCtrl : public wxListCtrl {
  public:
    using CellSource = std::function<wxString(long row, long column)>;

    VersionListCtrl(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& accessibleName);
    ~VersionListCtrl() override;

    void SetCellSource(CellSource cells);
    // The rows changed all at once (another filter): no row stays selected.
    void ResetRows(long count);
    // Selects the row with the notices a click raises, focuses it and scrolls it into view.
    void SelectRow(long row);
    long SelectedRow() const;
    // Every column of the row, as a screen reader names it.
    wxString RowText(long row) const;

  protected:
    wxString OnGetItemText(long item, long column) const override;

  private:
    CellSource cells_;
    std::unique_ptr<platform::ListAccessibility> accessibility_;
};
