// The list of administrators: one row per record, row i labelled with record i's name (or, while
// that row's name is being edited, with the text typed so far).
#pragma once

#include <wx/listctrl.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform_controls.h"

// The rows' labels are asked for when the control needs them, so that filling a list of 1000 rows
// costs no more than an empty one: an ordinary list control measures the text of every row as it is
// inserted. Selection, focus and their notices behave exactly as in an ordinary list; a screen
// reader sees the rows, their names and the selection. Typing the start of a name selects the first
// row that starts so, whatever characters the name holds, and moves the focus there, which a screen
// reader reads out; Esc ends that search and Backspace takes back its last key.
class AdminListCtrl : public wxListCtrl {
  public:
    // The label of a row, from 0 to the row count.
    using LabelSource = std::function<wxString(long row)>;

    AdminListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                  const wxString& name);
    ~AdminListCtrl() override;

    void SetLabelSource(LabelSource labels);

    // The owner of the rows tells each change of them.
    void ResetRows(long count);
    void AppendRow();
    void RowLabelChanged(long row);
    void DeleteRow(long row);

    // Selects the row, with the notices a click raises, and scrolls it into view.
    void SelectRow(long row);

  protected:
    wxString OnGetItemText(long item, long column) const override;
    bool TryBefore(wxEvent& event) override;

  private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    long FindRowStartingWith(const wxString& typed) const;
    // Forgets what was typed after the toolkit's pause; true when no search is going on.
    bool SearchEnded();

    LabelSource labels_;
    // The search by typing: what has been typed so far, and when the last key came. A pause longer
    // than the toolkit's starts a new search.
    wxString typed_;
    std::chrono::steady_clock::time_point lastTyped_;
    // The row the last selection notice named, so that a deselection notice can always say which
    // row lost the selection: the native Windows list, as it holds no rows of its own, reports
    // "every row" (-1) instead.
    long selectedRow_ = -1;
    bool deleting_ = false;
    std::unique_ptr<platform::ListAccessibility> accessibility_;
};
