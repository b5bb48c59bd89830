// The editor's one main window: the list of administrators, the edit buffer for the selected one
// (three text fields and the permission check marks), and the buttons.
#pragma once

#include <wx/frame.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin_document.h"
#include "admin_record.h"
#include "platform_controls.h"

class AdminListCtrl;
class wxButton;
class wxCheckListBox;
class wxListEvent;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

class Vorn_Admin_EditorFrm : public wxFrame {
  public:
    enum {
        ID_FRAME = 1,
        ID_PANEL = 1001,
        ID_ADMINLIST = 1002,
        ID_PERMISSIONLIST = 1008,
        ID_NAMEEDIT = 1009,
        ID_IDEDIT = 1010,
        ID_PASSWORDEDIT = 1011,
        ID_WXSTATICTEXT1 = 1012,
        ID_WXSTATICTEXT2 = 1013,
        ID_WXSTATICTEXT3 = 1014,
        ID_BUTTONADD = 1015,
        ID_BUTTONDELETE = 1016,
        ID_BUTTONCLOSE = 1018,
        ID_BUTTONWRITE = 1020,
        ID_BUTTONHISTORY = 1021,
    };

    Vorn_Admin_EditorFrm(wxWindow* parent, wxWindowID id = ID_FRAME,
                         const wxString& title = "Vorn Admin Editor", const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize,
                         long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    const admin::AdminTable& GetAdminTable() const { return document.Table(); }

  private:
    void BuildControls();
    double LayoutScale() const;
    double ScreenRoom() const;
    void GrowForLongerTexts();
    double TextRoomNeeded() const;
    double ButtonRowNeeded(double factor) const;
    std::vector<wxButton*> LeftButtons() const;
    wxSize ButtonTextRoom(const wxButton* button) const;
    int Scaled(int length) const;
    wxPoint Scaled(const wxPoint& point) const;
    wxSize Scaled(const wxSize& size) const;
    void FitText();
    void FitFields();
    void FitButtons();
    static void GiveUpRoom(std::vector<wxRect>& placed, const std::vector<int>& textWidth, int minGap,
                           int overflow);
    void FitPermissionList();
    void PlaceLabel(wxStaticText* label, const wxTextCtrl* field);
    void FillAdminList();
    wxString RowLabel(long row) const;

    void ShowRecord(int index);
    void CommitEdits(int index);
    void SetStoredText(int index, admin::TextField field, const wxTextCtrl* edit);
    long GetSelectedRow() const;
    void SelectRow(long row);
    void EnableEditing(bool enable);
    bool SaveTable();
    bool WriteDocument(const std::function<admin::SaveOutcome(const admin::WriteOptions&)>& write,
                       admin::WriteOptions options);
    bool ConfirmReplacingChanges();
    std::optional<std::string> SelectedAdminName() const;
    void RestoreVersion(const admin::Version& version);
    bool ConfirmWritingEditsFirst();
    void ShowRestoredList();
    void ShowRefusal(const admin::WriteCheck& check);
    void ShowWriteNotes(const admin::SaveResult& result, const admin::HistorySetting& history);
    void ShowSaveFailure(const wxString& why);

    void OnClose(wxCloseEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnWrite(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnHistory(wxCommandEvent& event);
    void OnNameChanged(wxCommandEvent& event);
    void OnAdminSelected(wxListEvent& event);
    void OnAdminDeselected(wxListEvent& event);
    void OnPermissionKey(wxKeyEvent& event);

    wxPanel* WxPanel1 = nullptr;
    AdminListCtrl* AdminList = nullptr;
    wxTextCtrl* NameEdit = nullptr;
    wxTextCtrl* IdEdit = nullptr;
    wxTextCtrl* PasswordEdit = nullptr;
    wxCheckListBox* PermissionList = nullptr;
    wxStaticText* WxStaticText1 = nullptr;
    wxStaticText* WxStaticText2 = nullptr;
    wxStaticText* WxStaticText3 = nullptr;
    wxButton* ButtonAdd = nullptr;
    wxButton* ButtonDelete = nullptr;
    wxButton* ButtonWrite = nullptr;
    wxButton* ButtonHistory = nullptr;
    wxButton* ButtonClose = nullptr;

    // The layout's lengths are those of the toolkit's standard text at 96 DPI; larger text scales
    // them all alike, on top of the screen's density.
    double layoutScale = 1;
    std::unique_ptr<platform::CheckListAccessibility> permissionAccessibility;

    // The list, what was read from "admindb" at start-up and later what the last write left, and the
    // rules for writing it.
    admin::AdminDocument document;

    // The row whose admin the edit buffer holds, from its selection until its edits are committed:
    // its label is the name as typed so far. -1 for none.
    long editedRow = -1;

    // Whether a write has already said that ADMINDB_HISTORY could not be understood: once is enough.
    bool historySettingTold = false;

    // Set while a row is being deleted: its slot already holds the next record, so a deselection
    // notice the list may raise for it must not commit the edit buffer there.
    bool deletingRow = false;

    wxDECLARE_EVENT_TABLE();
};
