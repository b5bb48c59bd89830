// The history dialog: the kept versions of "admindb", newest first, with who replaced each, how and
// why (from the write log), what restoring the selected one would change in the file as it is now,
// and the choice to restore it. It reads and shows; the main window does the restore, through the
// document's rules, once the dialog has ended with ID_BUTTONRESTORE.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin_record.h"
#include "logged_history.h"

class VersionListCtrl;
class wxButton;
class wxCheckBox;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

class HistoryDialog : public wxDialog {
  public:
    enum {
        ID_DIALOG = 2000,
        ID_STATUSTEXT = 2001,
        ID_VERSIONLIST = 2002,
        ID_CHANGESTEXT = 2003,
        ID_ONLYSELECTED = 2004,
        ID_BUTTONRESTORE = 2005,
        // Not wxID_CLOSE: GTK would label a stock button in its own words, not the catalog's.
        ID_BUTTONCLOSE = 2006,
    };
    enum Column {
        ColumnVersion,
        ColumnTime,
        ColumnWriter,
        ColumnCommand,
        ColumnReason,
        ColumnChanges,
        ColumnCount
    };

    // `path` is the admin file; `selectedAdmin` the stored name of the admin selected in the main
    // window, which the filter keeps the rows of (none: the filter is off and greyed).
    HistoryDialog(wxWindow* parent, const std::string& path, std::optional<std::string> selectedAdmin);
    ~HistoryDialog() override;

    // The version that "Restore" chose, once the dialog has ended with ID_BUTTONRESTORE.
    const admin::Version* ChosenVersion() const { return chosen_ ? &*chosen_ : nullptr; }

    // The cell's text, as the list shows it.
    wxString CellText(long row, long column) const;

  private:
    void BuildControls();
    void SizeColumns();
    void ShowRows();
    void ShowChanges(long row);
    wxString StatusText() const;
    const admin::Version& VersionAt(long row) const;

    void OnVersionSelected(wxListEvent& event);
    void OnVersionDeselected(wxListEvent& event);
    void OnOnlySelected(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);

    wxStaticText* StatusLine = nullptr;
    VersionListCtrl* VersionList = nullptr;
    wxTextCtrl* ChangesText = nullptr;
    wxCheckBox* OnlySelectedCheck = nullptr;
    wxButton* ButtonRestore = nullptr;
    wxButton* ButtonClose = nullptr;

    std::string path_;
    std::optional<std::string> selectedAdmin_;
    admin::HistorySetting setting_;
    // Read once when the dialog opens: the versions, the log, and the file as it is now.
    admin::LoggedHistory logged_;
    std::unique_ptr<admin::AdminTable> current_;
    std::string currentError_; // the file could not be read as it is now
    // The versions shown, as indices into logged_.history.versions: all, or those the filter keeps.
    std::vector<std::size_t> rows_;
    std::optional<admin::Version> chosen_;

    wxDECLARE_EVENT_TABLE();
};
