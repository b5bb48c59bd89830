// The GUI tests' fixture: a fresh working directory holding the test's own "admindb", the real
// main window built in it, its controls found by id, real input through wxUIActionSimulator, and
// bounded waits instead of sleeps. In every test a wx assertion or a modal dialog that the test
// did not expect is a failure (dialog_hooks.h).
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
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "admindb_bytes.h"
#include "dialog_hooks.h"
#include "editor_frame.h"

// Geometry in test messages as numbers rather than bytes (found by argument-dependent lookup, so
// they live beside the wx types).
inline void PrintTo(const wxPoint& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const wxSize& s, std::ostream* os)
{
    *os << s.x << " x " << s.y;
}
inline void PrintTo(const wxRect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}

namespace gui_test {

using Frame = Vorn_Admin_EditorFrm;

// Lets the event loop run until pred holds or the timeout passes; returns whether it held.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000);
// Lets pending events, including those of simulated input, be handled.
void Settle(int ms = 50);

// Records, in order, the events of several types that reach some windows, as short names such as
// "selected 2", "deselected 0", "focused 2", "text", "checked 3": the order between types is what
// matters, and a count is the number of entries.
class EventLog {
  public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog();

    void Watch(wxWindow* window, wxEventType type);
    const std::vector<std::string>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

  private:
    void OnEvent(wxEvent& event);
    std::vector<std::pair<wxWeakRef<wxWindow>, wxEventType>> watched_;
    std::vector<std::string> entries_;
};

// One entry of a directory, enough to tell that nothing was written, replaced or created: a
// rewrite with the same bytes still changes the inode or the modification time.
struct FileState {
    bool directory = false;
    std::uintmax_t inode = 0;
    std::int64_t modifiedNs = 0;
    testing_support::Bytes bytes; // regular files only

    bool operator==(const FileState& other) const
    {
        return directory == other.directory && inode == other.inode && modifiedNs == other.modifiedNs &&
               bytes == other.bytes;
    }
};
void PrintTo(const FileState& state, std::ostream* os);

// The entries of a directory by name (not recursive, symbolic links not followed). Each system
// has its own implementation file: what identifies a file differs.
std::map<std::string, FileState> SnapshotDirectory(const std::filesystem::path& dir);

// A new empty directory under the system's temporary directory, its name starting with prefix;
// empty if none could be made.
std::filesystem::path MakeTempDirectory(const std::string& prefix);

// Text given as code points, for TypeInto and TypeKeys.
wxString FromUtf32(const std::u32string& text);

// What the controls should show for records built by hand: the check marks of the granted
// permissions, and one row label per record.
std::vector<bool> Marks(const std::vector<int>& granted);
std::vector<wxString> Labels(const std::vector<testing_support::RecordFields>& records);

// Three admins with every field set and permissions of their own, so that a record shown or
// stored in another's place shows.
inline const std::vector<testing_support::RecordFields> kThreeAdmins = {
    {"Alice", "id-a", "pa", {1, 4}},
    {"Bob", "id-b", "pb", {2}},
    {"Carol", "id-c", "pc", {30}},
};

// ADMINDB_HISTORY for the editor while in scope, as the user's environment would give it.
class HistorySetting {
  public:
    explicit HistorySetting(const char* value) { Set(value); }
    ~HistorySetting() { wxUnsetEnv("ADMINDB_HISTORY"); }
    HistorySetting(const HistorySetting&) = delete;
    HistorySetting& operator=(const HistorySetting&) = delete;
    void Set(const char* value) { ASSERT_TRUE(wxSetEnv("ADMINDB_HISTORY", value)); }
};

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The test's working directory and its "admindb".
    std::filesystem::path AdminDbPath() const { return dir_ / "admindb"; }
    void WriteAdminDb(const testing_support::Bytes& bytes) const;
    testing_support::Bytes ReadAdminDb() const;
    // Whether "admindb" holds exactly these bytes; a difference is told record by record and field
    // by field rather than as two byte dumps.
    ::testing::AssertionResult AdminDbIs(const testing_support::Bytes& expected) const;

    // The command-line tool run in the working directory, as another program changing the file
    // while the editor is open; it must succeed. Its standard output is returned.
    std::string Admindb(const std::vector<std::string>& args);
    void RunAdmindb(const std::vector<std::string>& args) { Admindb(args); }

    // Builds and shows the real main window in the test's working directory.
    Frame* OpenEditor();
    bool FrameAlive() const { return frame_ != nullptr; }

    // The control with this id, or null if it is missing or of another kind (dynamic_cast rather
    // than wxDynamicCast, which casts down before it checks and so trips the sanitizer build).
    template <typename T> T* Control(int id) const
    {
        return dynamic_cast<T*>(wxWindow::FindWindowById(id, frame_));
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
    // Expects the edit buffer, the three fields and the check marks, to show the record; `where`
    // names the step in a failure.
    void ExpectFieldsShow(const testing_support::RecordFields& record, const std::string& where) const;
    bool DeleteEnabled() const { return Button(Frame::ID_BUTTONDELETE)->IsEnabled(); }

    // Real input: the pointer is moved to the control and clicked, keys are typed into whatever
    // has the focus. The list helpers act on the editor's own controls unless given another
    // (the toolkit tests build their own).
    void Click(wxWindow* window, const wxPoint& clientPoint);
    void ClickCentre(wxWindow* window);
    void ClickButton(int id);
    void ClickRow(long row, wxListCtrl* list = nullptr);
    void ClickBelowRows(wxListCtrl* list = nullptr); // empty space in the list, below the last row
    void ClickCheckBox(int item, wxCheckListBox* list = nullptr);
    void ClickCheckLabel(int item, wxCheckListBox* list = nullptr); // on the item's text, not its box

    // Replaces the whole text of the field by typing: ASCII on the keyboard's own keys, any other
    // text as TypeKeys types it.
    void TypeInto(wxTextCtrl* edit, const wxString& text);
    // Types the text into whatever has the focus, as TypeInto does.
    void TypeText(const wxString& text);
    // Types text as key presses that each carry a character of it (desktop.h), so that characters
    // outside ASCII arrive as real key presses.
    void TypeKeys(const wxString& text);
    // Types one character through GTK's input method's code point entry (Ctrl+Shift+U, hex, space).
    void TypeByCodePoint(char32_t ch);
    void PressKey(int keycode, int modifiers = wxMOD_NONE);
    // Alt and a letter key, as a user presses a button's mnemonic.
    void PressAlt(char letter);
    void PutOnClipboard(const wxString& text);

    // The editor window's pixels inside a rectangle given in screen coordinates, as the screen
    // shows them (one 0xRRGGBB value per pixel, row by row); empty when they cannot be read.
    std::vector<std::uint32_t> ScreenPixels(const wxRect& screenRect) const;
    // Whether the keyboard focus is in the window or in one of its children.
    static bool HasFocusWithin(const wxWindow* window);

    Frame* frame_ = nullptr;

  private:
    // First, so that they outlive everything else the test builds.
    WxAssertsFailTests asserts_;
    UnexpectedDialogGuard dialogs_;
    wxUIActionSimulator sim_;
    std::filesystem::path oldCwd_;
    std::filesystem::path dir_;
    std::filesystem::path inputDir_; // admindb's empty standard input, outside the working directory
};

} // namespace gui_test
