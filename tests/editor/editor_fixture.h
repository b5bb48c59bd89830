// Shared support for the GUI tests: a fresh working directory holding the test's own "admindb",
// the real main window built in it, its controls found by id, real input through
// wxUIActionSimulator, and bounded waits instead of sleeps.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/event.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "admindb_bytes.h"
#include "editor_frame.h"

namespace gui_test {

using Frame = Vorn_Admin_EditorFrm;

// Lets the event loop run until pred holds or the timeout passes; returns whether it held.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000);
// Lets pending events, including those of simulated input, be handled.
void Settle(int ms = 50);

// Counts the events of one type that reach a window, and keeps their order with other counters.
class EventCounter {
  public:
    EventCounter(wxWindow* window, wxEventType type);
    ~EventCounter();
    int Count() const { return count_; }
    void Clear() { count_ = 0; }
    const std::vector<long>& Indices() const { return indices_; } // list events' item indices

  private:
    void OnEvent(wxEvent& event);
    wxWindow* window_;
    wxEventType type_;
    int count_ = 0;
    std::vector<long> indices_;
};

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path AdminDbPath() const { return dir_ / "admindb"; }
    void WriteAdminDb(const testing_support::Bytes& bytes) const;
    testing_support::Bytes ReadAdminDb() const;

    // Builds and shows the real main window in the test's working directory.
    Frame* OpenEditor();
    // Asks the window to close as the window manager would, and waits until it is gone.
    void RequestClose();
    bool FrameAlive() const { return frame_ != nullptr; }

    template <typename T> T* Control(int id) const
    {
        return wxDynamicCast(wxWindow::FindWindowById(id, frame_), T);
    }
    wxListCtrl* AdminList() const { return Control<wxListCtrl>(Frame::ID_ADMINLIST); }
    wxTextCtrl* NameEdit() const { return Control<wxTextCtrl>(Frame::ID_NAMEEDIT); }
    wxTextCtrl* IdEdit() const { return Control<wxTextCtrl>(Frame::ID_IDEDIT); }
    wxTextCtrl* PasswordEdit() const { return Control<wxTextCtrl>(Frame::ID_PASSWORDEDIT); }
    wxCheckListBox* PermissionList() const { return Control<wxCheckListBox>(Frame::ID_PERMISSIONLIST); }
    wxButton* Button(int id) const { return Control<wxButton>(id); }

    const admin::AdminTable& Table() const { return frame_->GetAdminTable(); }
    long SelectedRow() const;
    std::vector<wxString> RowLabels() const;
    std::vector<bool> CheckMarks() const;

    // Real input: the pointer is moved to the control and clicked, keys are typed into whatever
    // has the focus.
    void Click(wxWindow* window, const wxPoint& clientPoint);
    void ClickCentre(wxWindow* window);
    void ClickButton(int id);
    void ClickRow(long row);
    void ClickListBelowRows(); // empty space in the list, below the last row
    void ClickPermissionBox(int item);
    void TypeInto(wxTextCtrl* edit, const std::string& asciiText); // replaces the whole text
    void PressKey(int keycode, int modifiers = wxMOD_NONE);

    Frame* frame_ = nullptr;
    wxUIActionSimulator sim_;

  private:
    std::filesystem::path oldCwd_;
    std::filesystem::path dir_;
};

} // namespace gui_test
