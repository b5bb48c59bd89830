/*
 * Shows the kept versions of the admin file in a list, tells what restoring the selected one would
 * change, and hands the chosen version back to the caller. The constructor reads the history, the
 * write log and the present file once, and all later display works from those copies. The shown
 * rows are indices into the history, so a row number must go through that mapping before it names
 * a version. Selecting a row loads that version from disk, compares it with the present table and
 * decides whether "Restore" is enabled. Nothing is written here: "Restore" only keeps a copy of
 * the version and ends the dialog.
 */
#include "history_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "admin_file.h"
#include "change_summary.h"
#include "platform_controls.h"
#include "text_codec.h"
#include "version_list.h"

wxBEGIN_EVENT_TABLE(HistoryDialog, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_VERSIONLIST, HistoryDialog::OnVersionSelected)
    EVT_LIST_ITEM_DESELECTED(ID_VERSIONLIST, HistoryDialog::OnVersionDeselected)
    EVT_CHECKBOX(ID_ONLYSELECTED, HistoryDialog::OnOnlySelected)
    EVT_BUTTON(ID_BUTTONRESTORE, HistoryDialog::OnRestore)
    EVT_BUTTON(ID_BUTTONCLOSE, HistoryDialog::OnCloseButton)
wxEND_EVENT_TABLE()

namespace {

wxString Shown(const std::string& utf8)
{
    return wxString::FromUTF8(admin::Visible(utf8));
}

// A version's time is the UTC time of the write that replaced it; people read their own clock.
wxString LocalTime(const std::string& utc)
{
    wxDateTime when;
    wxString::const_iterator end;
    const wxString text = wxString::FromUTF8(utc);
    // The end position is looked at only after a successful parse. Text with anything left over
    // after the seconds counts as unparsed too and is shown as it was kept, marked as UTC.
    if (!when.ParseFormat(text, "%Y-%m-%d %H:%M:%S", &end) || end != text.end())
        return text + " UTC";
    // Parsing took the digits as local time; FromTimezone reads them as UTC instead and shifts
    // them. With a clock two hours ahead of UTC, "2024-01-02 23:30:00" is shown as "2024-01-03
    // 01:30:00".
    return when.FromTimezone(wxDateTime::UTC).Format("%Y-%m-%d %H:%M:%S");
}

// Under sudo both names are given, since the first alone would not tell which person ran the
// command.
wxString WriterText(const admin::LogEntry& entry)
{
    if (entry.sudoUser.empty())
        return Shown(entry.user);
    return wxString::Format(_("%s (via sudo by %s)"), Shown(entry.user), Shown(entry.sudoUser));
}

} // namespace

HistoryDialog::HistoryDialog(wxWindow* parent, const std::string& path,
                             std::optional<std::string> selectedAdmin)
    : wxDialog(parent, ID_DIALOG, wxString::Format(_("History of \"%s\""), Shown(path)), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "HistoryDialog"),
      path_(path), selectedAdmin_(std::move(selectedAdmin)),
      setting_(admin::HistorySetting::FromEnvironment()), logged_(admin::ReadLoggedHistory(path)),
      current_(std::make_unique<admin::AdminTable>())
{
    const admin::LoadReport now = admin::LoadAdminFile(*current_, path_);
    // A file that does not exist is no error here: the versions are then compared with the table
    // as that load left it. Any other failure is kept as text, which the status line and
    // ShowChanges report in place of a comparison.
    if (now.status != admin::LoadStatus::Loaded && now.status != admin::LoadStatus::NoFile)
        currentError_ = now.error;
    // The controls need what was read above, as the status line's text is made while they are
    // built, and ShowRows needs the controls.
    BuildControls();
    ShowRows();
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::BuildControls()
{
    const int gap = FromDIP(8);
    auto* top = new wxBoxSizer(wxVERTICAL);

    StatusLine = new wxStaticText(this, ID_STATUSTEXT, StatusText(), wxDefaultPosition, wxDefaultSize, 0,
                                  "StatusText");
    top->Add(StatusLine, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    // The list's and the text's sizes count in characters, so that larger text makes them larger,
    // but within the screen, so that nothing of the dialog is ever beyond its edge.
    const int chars = GetCharWidth(), lines = GetCharHeight();
    const wxRect screen = wxDisplay(this).GetClientArea();
    // With characters 8 wide and 16 high at 96 DPI, the list asks for 1040 by 224. A client area
    // of 800 by 600 limits that to 760 by 164: 800 - 40, and (600 - 80) / 2 - 96. The text below
    // starts at four sevenths of the list's height, 93 in this case.
    const wxSize listSize(std::min(chars * 130, screen.width - FromDIP(40)),
                          std::min(lines * 14, (screen.height - FromDIP(80)) / 2 - lines * 6));
    // The labels name the list and the text for a screen reader, as the main window's name its fields.
    top->Add(new wxStaticText(this, wxID_ANY, _("Versions")), 0, wxLEFT | wxRIGHT | wxTOP, gap);
    VersionList = new VersionListCtrl(this, ID_VERSIONLIST, listSize, _("Versions"));
    VersionList->SetCellSource([this](long row, long column) { return CellText(row, column); });
    // The Column values serve as positions here, in CellText and in SizeColumns, so the columns
    // are inserted in the enum's order.
    VersionList->InsertColumn(ColumnVersion, _("Version"));
    VersionList->InsertColumn(ColumnTime, _("Written"));
    VersionList->InsertColumn(ColumnWriter, _("By"));
    VersionList->InsertColumn(ColumnCommand, _("Command"));
    VersionList->InsertColumn(ColumnReason, _("Reason"));
    VersionList->InsertColumn(ColumnChanges, _("What the write changed"));
    // Must follow the insertions, as it reads the headings back from the list.
    SizeColumns();
    top->Add(VersionList, 3, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    auto* changesLabel = new wxStaticText(this, wxID_ANY, _("Changes"));
    top->Add(changesLabel, 0, wxLEFT | wxRIGHT | wxTOP, gap);
    ChangesText =
        new wxTextCtrl(this, ID_CHANGESTEXT, wxString(), wxDefaultPosition, wxSize(-1, listSize.y * 4 / 7),
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP, wxDefaultValidator, "ChangesText");
    platform::LabelField(changesLabel, ChangesText);
    top->Add(ChangesText, 2, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    OnlySelectedCheck =
        new wxCheckBox(this, ID_ONLYSELECTED, _("&Only changes of the selected admin"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "OnlySelectedCheck");
    // Without a readable history there are no rows to filter, even if an admin is selected.
    OnlySelectedCheck->Enable(selectedAdmin_.has_value() && logged_.history.error.empty());
    top->Add(OnlySelectedCheck, 0, wxLEFT | wxRIGHT | wxTOP, gap);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    ButtonRestore = new wxButton(this, ID_BUTTONRESTORE, _("&Restore"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "ButtonRestore");
    // Only ShowChanges enables it, once a row is selected and its version could be loaded.
    ButtonRestore->Disable();
    ButtonClose = new wxButton(this, ID_BUTTONCLOSE, _("&Close"), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "ButtonClose");
    buttons->Add(ButtonRestore, 0, wxRIGHT, gap);
    buttons->AddStretchSpacer();
    buttons->Add(ButtonClose, 0);
    top->Add(buttons, 0, wxEXPAND | wxALL, gap);

    // Esc closes, as "Close" does.
    SetEscapeId(ID_BUTTONCLOSE);
    // This first layout gives the list its real width, which the wrapping below depends on.
    SetSizerAndFit(top);
    // The status line wraps within the list's width rather than widen the dialog.
    StatusLine->Wrap(VersionList->GetSize().x);
    // Wrapping can add lines to the status text, so the dialog is fitted a second time to make
    // room for them.
    Fit();
    // What the write changed is the longest text: that column takes the rest of the list's width.
    int others = 0;
    // Adds up the columns before ColumnChanges, which works because that is the last one.
    for (int c = 0; c < ColumnChanges; ++c)
        others += VersionList->GetColumnWidth(c);
    // The column is only ever widened. If the list is 1040 wide inside and the others take 700, a
    // column of 320 grows to 340, while one of 400 keeps its width.
    const int rest = VersionList->GetClientSize().x - others;
    if (rest > VersionList->GetColumnWidth(ColumnChanges))
        VersionList->SetColumnWidth(ColumnChanges, rest);
    CentreOnParent();
    VersionList->SetFocus();
}

// Each column is as wide as its heading, or the text it usually holds, whichever is wider.
void HistoryDialog::SizeColumns()
{
    const int margin = FromDIP(16);
    // Samples are matched to columns by position, so they must follow the enum's order. A column
    // added without a sample would get an empty one and be sized by its heading alone.
    const wxString typical[ColumnCount] = {"@0000",
                                           "0000-00-00 00:00:00",
                                           "administrator",
                                           "admin-editor restore",
                                           "a reason of some words",
                                           "changed \"Somebody\": permissions granted kick"};
    for (int c = 0; c < ColumnCount; ++c) {
        wxListItem heading;
        VersionList->GetColumn(c, heading);
        const int width = std::max(GetTextExtent(typical[c]).x, GetTextExtent(heading.GetText()).x);
        VersionList->SetColumnWidth(c, width + margin);
    }
}

wxString HistoryDialog::StatusText() const
{
    const admin::History& history = logged_.history;
    const wxString file = Shown(path_);
    // An unreadable history is reported alone, as the counts and the notes on the log would mean
    // nothing without it.
    if (!history.error.empty())
        return wxString::Format(_("The history of \"%s\" cannot be read: %s."), file, Shown(history.error));
    const int count = static_cast<int>(history.versions.size());
    wxString text;
    // Whether history is on and whether versions exist are separate questions: versions kept
    // earlier stay listed, and can be restored, after history has been turned off.
    if (history.versions.empty())
        text = setting_.On() ? wxString::Format(_("No versions of \"%s\" are kept yet: each write keeps the "
                                                  "file it replaces."),
                                                file)
                             : wxString::Format(_("History is off (ADMINDB_HISTORY): writes keep no versions "
                                                  "of \"%s\", and none are kept."),
                                                file);
    else if (!setting_.On())
        text = wxString::Format(_("History is off (ADMINDB_HISTORY): new writes keep no versions; these %d "
                                  "were kept before."),
                                count);
    else
        text = wxString::Format(wxPLURAL("%d version of \"%s\" is kept, newest first.",
                                         "%d versions of \"%s\" are kept, newest first.", count),
                                count, file);
    const admin::WriteLog& log = logged_.log;
    // Trouble with the log is added to the text and does not replace it, because versions can be
    // listed and restored without their log entries.
    if (log.notRegular || !log.error.empty())
        text += " " + wxString::Format(_("The write log cannot be read (%s): who wrote is not known."),
                                       Shown(log.error));
    else if (log.damaged > 0 || log.cut)
        text += " " + wxString(_("Parts of the write log could not be read."));
    if (!currentError_.empty())
        text += " " + wxString::Format(_("\"%s\" cannot be read now (%s)."), file, Shown(currentError_));
    return text;
}

// Maps a shown row to its version: if the filter keeps versions 2 and 5, row 1 is version index 5.
// The row is not checked, so callers must pass one that is selected or otherwise known to exist.
const admin::Version& HistoryDialog::VersionAt(long row) const
{
    return logged_.history.versions[rows_[static_cast<std::size_t>(row)]];
}

wxString HistoryDialog::CellText(long row, long column) const
{
    // ShowRows empties the rows before it tells the list, so a cell asked for in between must come
    // out blank.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return wxString();
    const std::size_t version = rows_[static_cast<std::size_t>(row)];
    // Null when the log has no entry for the write that replaced this version. Writer, command and
    // reason then stay blank, and the last column says why.
    const admin::LogEntry* entry = logged_.ReplacedBy(version);
    switch (column) {
    case ColumnVersion: return wxString::Format("@%d", logged_.history.versions[version].number);
    case ColumnTime: return LocalTime(logged_.history.versions[version].when.utc);
    case ColumnWriter: return entry ? WriterText(*entry) : wxString();
    case ColumnCommand: return entry ? Shown(entry->origin.command) : wxString();
    case ColumnReason: return entry ? Shown(entry->origin.reason) : wxString();
    case ColumnChanges:
        return entry ? wxString::FromUTF8(admin::EntryChangeText(*entry))
                     : wxString(_("not in the write log"));
    default: return wxString();
    }
}

// All versions, or those whose write touched the selected admin; the newest shown is selected.
void HistoryDialog::ShowRows()
{
    rows_.clear();
    if (OnlySelectedCheck->IsChecked() && selectedAdmin_) {
        rows_ = admin::VersionsTouching(logged_, *selectedAdmin_);
    } else {
        rows_.resize(logged_.history.versions.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i] = i;
    }
    VersionList->ResetRows(static_cast<long>(rows_.size()));
    // Clears the text and disables "Restore" first, so that an empty result does not keep the
    // previous version's details. If there are rows, selecting the first one fills them in again
    // through OnVersionSelected.
    ShowChanges(-1);
    if (!rows_.empty())
        VersionList->SelectRow(0);
}

// What restoring the version would change, worded as "admindb diff @N" words it.
void HistoryDialog::ShowChanges(long row)
{
    // Provisional: a version that fails to load disables the button again below.
    ButtonRestore->Enable(row >= 0);
    if (row < 0) {
        // An empty text would leave the user guessing when the filter matches nothing, so that
        // case gets a sentence of its own.
        ChangesText->SetValue(rows_.empty() && OnlySelectedCheck->IsChecked()
                                  ? _("No kept version's write changed the selected admin.")
                                  : wxString());
        return;
    }
    const admin::Version& version = VersionAt(row);
    auto table = std::make_unique<admin::AdminTable>();
    // The version's content is read anew at each selection, so a file that has become unreadable
    // since the dialog opened is noticed here.
    const admin::LoadReport report = admin::LoadVersion(version, *table);
    if (report.status != admin::LoadStatus::Loaded) {
        ButtonRestore->Disable();
        ChangesText->SetValue(
            wxString::Format(_("Version @%d cannot be read: %s"), version.number, Shown(report.error)));
        return;
    }
    // Only the comparison is impossible in this case. The version itself did load, so "Restore"
    // stays enabled.
    if (!currentError_.empty()) {
        ChangesText->SetValue(wxString::Format(_("\"%s\" cannot be read now (%s), so what restoring would "
                                                 "change is not known."),
                                               Shown(path_), Shown(currentError_)));
        return;
    }
    // The row whole first, as a narrow list may not show all of its columns.
    wxString text;
    // Without a log entry this introduction is left out and the text starts with the comparison.
    if (const admin::LogEntry* entry = logged_.ReplacedBy(rows_[static_cast<std::size_t>(row)]))
        text = wxString::Format(_("Replaced on %s by %s with \"%s\"%s: %s."), LocalTime(version.when.utc),
                                WriterText(*entry), Shown(entry->origin.command),
                                entry->origin.reason.empty()
                                    ? wxString()
                                    : wxString::Format(_(", reason \"%s\""), Shown(entry->origin.reason)),
                                wxString::FromUTF8(admin::EntryChangeText(*entry))) +
               "\n\n";
    text += wxString::Format(_("Restoring @%d, the file as it was before the write of %s, would change:"),
                             version.number, LocalTime(version.when.utc)) +
            "\n" + wxString::FromUTF8(admin::RestoreDiffText(*current_, *table));
    // Damage differs from a failed load: the version still counts as loaded, so it is compared and
    // can be restored, with this warning.
    if (report.Damaged())
        text += "\n" + wxString(_("This version is damaged; a restore writes it exactly as it was kept."));
    ChangesText->SetValue(text);
}

void HistoryDialog::OnVersionSelected(wxListEvent& event)
{
    ShowChanges(event.GetIndex());
}

void HistoryDialog::OnVersionDeselected(wxListEvent& WXUNUSED(event))
{
    // Asks the list instead of assuming that nothing is selected: when the selection moves to
    // another row, this notice may come after the new row's, and clearing then would wipe its
    // text.
    ShowChanges(VersionList->SelectedRow());
}

void HistoryDialog::OnOnlySelected(wxCommandEvent& WXUNUSED(event))
{
    ShowRows();
}

void HistoryDialog::OnRestore(wxCommandEvent& WXUNUSED(event))
{
    const long row = VersionList->SelectedRow();
    if (row < 0)
        return;
    // A copy, so the choice no longer depends on the rows or the selection. The pointer from
    // ChosenVersion stays valid as long as the dialog object exists.
    chosen_ = VersionAt(row);
    EndModal(ID_BUTTONRESTORE);
}

void HistoryDialog::OnCloseButton(wxCommandEvent& WXUNUSED(event))
{
    // Esc arrives here too, through the escape id. No version has been chosen on this path, so
    // ChosenVersion returns null.
    EndModal(wxID_CLOSE);
}
