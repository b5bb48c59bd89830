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

// ---------------------------------------------------------------------------------------------
// Support for the selecting, editing, adding and deleting tests.

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/weakref.h>

namespace gui_test {

// Records, in order, the events of several types that reach some windows, as short names such as
// "selected 2", "deselected 0", "focused 2", "text": the order between types is what matters.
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

// While in scope a failed wx assertion fails the test instead of opening the toolkit's blocking
// assertion dialog.
class WxAssertsFailTests {
  public:
    WxAssertsFailTests();
    ~WxAssertsFailTests();
    WxAssertsFailTests(const WxAssertsFailTests&) = delete;
    WxAssertsFailTests& operator=(const WxAssertsFailTests&) = delete;

  private:
    wxAssertHandler_t previous_;
};

// While registered a modal dialog that no wxTEST_DIALOG expected fails the test and is answered
// with OK instead of being shown, so that a test can never hang on one.
class UnexpectedDialogGuard : public wxModalDialogHook {
  public:
    UnexpectedDialogGuard() { Register(); }
    ~UnexpectedDialogGuard() override { Unregister(); }

  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// wxTEST_DIALOG reports unmet or unexpected dialogs as test failures.
class GtestModalHook : public wxTestingModalHook {
  public:
    using wxTestingModalHook::wxTestingModalHook;

  protected:
    void ReportFailure(const wxString& message) override;
};

// What a message box showed.
struct ShownMessageBox {
    bool shown = false;
    wxString message;
    wxString caption;
    long style = 0;
    wxWindow* parent = nullptr;
};

// Expects a message box, records what it showed and answers it with OK.
class ExpectMessageBox : public wxExpectModal<wxMessageDialog> {
  public:
    explicit ExpectMessageBox(ShownMessageBox& shown) : wxExpectModal<wxMessageDialog>(wxOK), shown_(&shown)
    {
    }

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

  private:
    ShownMessageBox* shown_;
};

// "admindb" bytes as readable lines: the count, one line per whole record (each text field escaped
// up to its trailing zeros, the permission bytes that are not 0) and any bytes after them. Two
// files have the same lines exactly when they have the same bytes.
std::vector<std::string> DescribeAdminDb(const testing_support::Bytes& bytes);

// The editor tests proper: every wx assertion and every unexpected modal dialog fails the test.
class StrictEditorTest : public EditorTest {
  protected:
    // Real input to controls other than the editor's (the toolkit tests build their own).
    void ClickListRow(wxListCtrl* list, long row);
    void ClickBelowRows(wxListCtrl* list);
    void ClickCheckBox(wxCheckListBox* list, int item);
    void ClickCheckLabel(wxCheckListBox* list, int item); // on the item's text, not its box

    // Types text as key presses of a keyboard that has every character of it on a key of its own:
    // spare key codes are mapped to the characters for the duration, so characters outside ASCII
    // arrive as real key presses with their own key symbols.
    void TypeKeys(const std::u32string& text);
    // Replaces the whole text of the field by typing, as TypeInto does for ASCII.
    void TypeInto(wxTextCtrl* edit, const std::u32string& text);
    using EditorTest::TypeInto;
    // Types one character through the input method's code point entry (Ctrl+Shift+U, hex, space).
    void TypeByCodePoint(char32_t ch);
    void PutOnClipboard(const wxString& text);

    // Whether "admindb" holds exactly these bytes; a difference is told record by record and field
    // by field rather than as two byte dumps.
    ::testing::AssertionResult AdminDbIs(const testing_support::Bytes& expected) const;

  private:
    WxAssertsFailTests asserts_;
    UnexpectedDialogGuard dialogs_;
};

} // namespace gui_test

#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS ::gui_test::GtestModalHook

// ---------------------------------------------------------------------------------------------
// Support for the start-up, layout and closing tests: what a directory holds, top-level windows
// as the X server sees them, and the real program run as a child process.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>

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

// The entries of a directory by name (not recursive, symbolic links not followed).
std::map<std::string, FileState> SnapshotDirectory(const std::filesystem::path& dir);

// _MOTIF_WM_HINTS bits, through which a program tells the window manager what to offer.
enum MotifFunction : unsigned long {
    MotifFuncAll = 1,
    MotifFuncResize = 2,
    MotifFuncMove = 4,
    MotifFuncMinimize = 8,
    MotifFuncMaximize = 16,
    MotifFuncClose = 32,
};
enum MotifDecoration : unsigned long {
    MotifDecorAll = 1,
    MotifDecorBorder = 2,
    MotifDecorResizeHandle = 4,
    MotifDecorTitle = 8,
    MotifDecorMenu = 16,
    MotifDecorMinimize = 32,
    MotifDecorMaximize = 64,
};

// A top-level window as the X server holds it, which is what a window manager goes by.
struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;                  // _NET_WM_NAME, else WM_NAME
    std::string instance, className;    // WM_CLASS
    wxRect rect;                        // in root window coordinates
    wxSize minSize, maxSize;            // WM_NORMAL_HINTS, 0 x 0 when not given
    bool hasMotifHints = false;         // the two below are meaningful only then
    unsigned long motifFunctions = 0;   // MotifFunction bits
    unsigned long motifDecorations = 0; // MotifDecoration bits
    bool takesCloseRequest = false;     // WM_PROTOCOLS holds WM_DELETE_WINDOW
};

// The viewable top-level windows that the process pid has marked as its own (_NET_WM_PID).
std::vector<TopLevelWindow> TopLevelWindowsOf(long pid);

// Sends the close request a window manager sends when the close box is clicked: a
// WM_DELETE_WINDOW client message. Returns false if the X server could not be reached.
bool SendCloseRequest(unsigned long window);

// The window's pixels as the X server holds them, one 0xRRGGBB value per pixel, row by row; empty
// when they cannot be read.
std::vector<std::uint32_t> CapturePixels(unsigned long window);

// The path of the admin-editor program: $ADMIN_EDITOR_PROGRAM, else the one this build made.
std::string EditorProgram();

// The program run as a child process in a directory, with arguments; its standard output and
// error go to a file of their own outside that directory. Still running at the end, it is
// terminated.
class ProgramRun {
  public:
    // environment: "NAME=value" entries that are added to, or replace, the test's own.
    ProgramRun(const std::string& program, const std::filesystem::path& dir,
               const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    long Pid() const { return pid_; }
    bool Running();
    // Waits, letting events run, until the program has ended; false if it still runs at the end.
    bool WaitForExit(int timeoutMs);
    // How it ended, once it has: the exit code, or nothing when a signal ended it.
    std::optional<int> ExitCode() const;
    std::string Output() const;
    // Its one viewable top-level window once it has shown one within the timeout.
    std::optional<TopLevelWindow> WaitForWindow(int timeoutMs);

  private:
    long pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::filesystem::path output_;
};

} // namespace gui_test
