#include "editor_fixture.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdio>
#include <optional>
#include <random>

#include "admindb_describe.h"
#include "desktop.h"
#include "run_program.h"

namespace gui_test {

// Turns a list of indices into one flag per permission: {1, 4} sets flags 1 and 4 and leaves the
// rest false. Order and duplicates make no difference, but each index must be below
// PermissionCount, as nothing checks it here.
std::vector<bool> Marks(const std::vector<int>& granted)
{
    std::vector<bool> marks(admin::PermissionCount, false);
    for (const int p : granted)
        marks[static_cast<std::size_t>(p)] = true;
    return marks;
}

std::vector<wxString> Labels(const std::vector<testing_support::RecordFields>& records)
{
    std::vector<wxString> labels;
    for (const testing_support::RecordFields& r : records)
        labels.emplace_back(r.name);
    return labels;
}

namespace {

void YieldOnce()
{
    // The true argument makes a nested yield return quietly instead of asserting. Idle processing
    // is run explicitly because wxWidgets defers work to it, including the deletion of destroyed
    // top-level windows.
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

std::string EventName(wxEventType type)
{
    static const std::map<wxEventType, std::string> names = {
        {wxEVT_LIST_ITEM_SELECTED, "selected"},
        {wxEVT_LIST_ITEM_DESELECTED, "deselected"},
        {wxEVT_LIST_ITEM_FOCUSED, "focused"},
        {wxEVT_LIST_DELETE_ITEM, "deleted"},
        {wxEVT_TEXT, "text"},
        {wxEVT_CHECKLISTBOX, "checked"},
    };
    const auto it = names.find(type);
    return it != names.end() ? it->second : "event " + std::to_string(type);
}

// The first and last client rows of an item at x, found by hit-testing down the list.
std::optional<std::pair<int, int>> ItemRows(wxCheckListBox* list, int item, int x)
{
    // -1 means not found yet. Only rows inside the client area are probed, so a partly scrolled
    // item yields just its visible part.
    int first = -1, last = -1;
    for (int y = 0; y < list->GetClientSize().y; ++y) {
        if (list->HitTest(wxPoint(x, y)) == item) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    if (first < 0)
        return std::nullopt;
    return std::make_pair(first, last);
}

// The middle of the item's rows at x, after scrolling it into view if it is not wholly in view.
// The toolkit's EnsureVisible centres the item and animates the scroll, so it is used only when
// needed and followed by a wait until the list has stopped moving: a hit test during the
// animation names an item that has moved on by the time the click arrives.
std::optional<int> ItemMiddleInView(wxCheckListBox* list, int item, int x)
{
    auto rows = ItemRows(list, item, x);
    // An item touching the first or last client row may be cut off there, and hit-testing cannot
    // tell, so it is scrolled as well. With a client height of 200, rows 180 to 199 trigger the
    // scroll and rows 179 to 198 do not.
    if (!rows || rows->first == 0 || rows->second >= list->GetClientSize().y - 1) {
        list->EnsureVisible(item);
        int top = list->GetTopItem();
        int still = 0;
        wxStopWatch watch;
        // The list counts as stopped after five polls in a row, 20 ms apart, with the same top
        // item; any change restarts the count. After three seconds the wait ends regardless.
        while (still < 5 && watch.Time() < 3000) {
            Settle(20);
            const int now = list->GetTopItem();
            still = now == top ? still + 1 : 0;
            top = now;
        }
        // The rows measured before the scroll no longer apply.
        rows = ItemRows(list, item, x);
    }
    if (!rows)
        return std::nullopt;
    return (rows->first + rows->second) / 2;
}

} // namespace

// The condition is tested before any event is processed, so one that already holds returns at
// once, and it is tested again after each yield before the time limit is looked at.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    wxStopWatch watch;
    while (!pred()) {
        if (watch.Time() > timeoutMs)
            return false;
        YieldOnce();
        wxMilliSleep(2);
    }
    return true;
}

// Keeps processing events for the whole time, with no early exit, and at least once even for 0 ms.
// Use WaitFor where there is a condition to wait on.
void Settle(int ms)
{
    wxStopWatch watch;
    do {
        YieldOnce();
        wxMilliSleep(2);
    } while (watch.Time() < ms);
}

std::filesystem::path MakeTempDirectory(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // Six hex digits from the low 24 bits, zero-padded: 0x2a gives "00002a".
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + suffix);
        std::error_code ec;
        // false when it exists already: another name is tried
        if (std::filesystem::create_directory(dir, ec))
            return dir;
    }
    // An empty path reports that every attempt failed; SetUp asserts on it.
    return {};
}

wxString FromUtf32(const std::u32string& text)
{
    return wxString(std::wstring(text.begin(), text.end()));
}

// The bound handlers point at this log, so they must be removed before it goes. Entries whose
// window tests null are skipped.
EventLog::~EventLog()
{
    for (auto& [window, type] : watched_) {
        if (window)
            window->Unbind(type, &EventLog::OnEvent, this);
    }
}

void EventLog::Watch(wxWindow* window, wxEventType type)
{
    window->Bind(type, &EventLog::OnEvent, this);
    watched_.emplace_back(window, type);
}

void EventLog::OnEvent(wxEvent& event)
{
    std::string entry = EventName(event.GetEventType());
    // List events carry their row and check events their item, as in "selected 2" or "checked 5";
    // other events are logged by name alone. wxListEvent is itself a wxCommandEvent, so it has to
    // be tested first.
    if (auto* list = dynamic_cast<wxListEvent*>(&event))
        entry += " " + std::to_string(list->GetIndex());
    else if (auto* command = dynamic_cast<wxCommandEvent*>(&event);
             command && event.GetEventType() == wxEVT_CHECKLISTBOX)
        entry += " " + std::to_string(command->GetInt());
    entries_.push_back(entry);
    // Without Skip the log would swallow the event and the editor's own handlers might not see it.
    event.Skip();
}

void PrintTo(const FileState& state, std::ostream* os)
{
    *os << (state.directory ? "directory" : "file") << " inode " << state.inode << ", modified "
        << state.modifiedNs << " ns";
    if (!state.directory)
        *os << ", " << state.bytes.size() << " bytes";
}

void EditorTest::SetUp()
{
    oldCwd_ = std::filesystem::current_path();
    dir_ = MakeTempDirectory("admin-editor-test-");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::current_path(dir_);
}

void EditorTest::TearDown()
{
    if (frame_) {
        frame_->Destroy();
        WaitFor([this] { return frame_ == nullptr; });
    }
    Settle(10);
    std::filesystem::current_path(oldCwd_);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(dir_, ec);
    if (!inputDir_.empty())
        std::filesystem::remove_all(inputDir_, ec);
}

std::string EditorTest::Admindb(const std::vector<std::string>& args)
{
    if (inputDir_.empty()) {
        inputDir_ = MakeTempDirectory("admin-editor-input-");
        testing_support::WriteBytes(inputDir_ / "empty", {});
    }
    test_run::ProgramRun run;
    run.program = ADMINDB_PROGRAM;
    run.args = args;
    run.folder = AdminDbPath().parent_path().u8string();
    run.inputPath = (inputDir_ / "empty").u8string(); // it reads nothing
    const test_run::ProgramResult result = test_run::RunProgram(run);
    EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << ": " << result.err;
    return result.out;
}

void EditorTest::WriteAdminDb(const testing_support::Bytes& bytes) const
{
    testing_support::WriteBytes(AdminDbPath(), bytes);
}

testing_support::Bytes EditorTest::ReadAdminDb() const
{
    return testing_support::ReadBytes(AdminDbPath());
}

::testing::AssertionResult EditorTest::AdminDbIs(const testing_support::Bytes& expected) const
{
    return SameAdminDb(ReadAdminDb(), expected);
}

Frame* EditorTest::OpenEditor()
{
    frame_ = new Frame(nullptr);
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        // Destroy events propagate from child windows to the frame, so only the frame's own may
        // clear the pointer.
        if (event.GetEventObject() == frame_)
            frame_ = nullptr;
        event.Skip();
    });
    frame_->Show();
    frame_->Raise();
    EXPECT_TRUE(WaitFor([this] { return frame_->IsShownOnScreen(); }));
    Settle(100);
    return frame_;
}

long EditorTest::SelectedRow() const
{
    // -1 is both the start position and the result when nothing is selected.
    return AdminList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

std::vector<wxString> EditorTest::RowLabels() const
{
    std::vector<wxString> labels;
    for (int i = 0; i < AdminList()->GetItemCount(); ++i)
        labels.push_back(AdminList()->GetItemText(i));
    return labels;
}

std::vector<bool> EditorTest::CheckMarks() const
{
    std::vector<bool> marks;
    for (unsigned i = 0; i < PermissionList()->GetCount(); ++i)
        marks.push_back(PermissionList()->IsChecked(i));
    return marks;
}

void EditorTest::ExpectFieldsShow(const testing_support::RecordFields& record, const std::string& where) const
{
    EXPECT_EQ(NameEdit()->GetValue(), record.name) << where;
    EXPECT_EQ(IdEdit()->GetValue(), record.id) << where;
    EXPECT_EQ(PasswordEdit()->GetValue(), record.password) << where;
    EXPECT_EQ(CheckMarks(), Marks(record.granted)) << where;
}

void EditorTest::Click(wxWindow* window, const wxPoint& clientPoint)
{
    // The simulator moves the real pointer, hence screen coordinates. The pause lets the motion be
    // handled before the button goes down.
    sim_.MouseMove(window->ClientToScreen(clientPoint));
    Settle(20);
    sim_.MouseClick();
    Settle(60);
}

void EditorTest::ClickCentre(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    Click(window, wxPoint(size.x / 2, size.y / 2));
}

void EditorTest::ClickButton(int id)
{
    ClickCentre(Button(id));
}

void EditorTest::ClickRow(long row, wxListCtrl* list)
{
    if (!list)
        list = AdminList();
    list->EnsureVisible(row);
    Settle(20);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    // Item rectangles are in the list's client coordinates, which the generic control shares with
    // its main area.
    Click(list, wxPoint(rect.x + rect.width / 4, rect.y + rect.height / 2));
}

void EditorTest::ClickBelowRows(wxListCtrl* list)
{
    if (!list)
        list = AdminList();
    // An empty list is clicked near its top. Otherwise the point lies 20 pixels under the last
    // row: a row at y 60 with height 20 has its bottom at 79, so y becomes 99. The assertion below
    // stops the click when the rows leave no such space.
    int y = 4;
    if (const int count = list->GetItemCount(); count > 0) {
        wxRect last;
        list->GetItemRect(count - 1, last);
        y = last.GetBottom() + 20;
    }
    ASSERT_LT(y, list->GetClientSize().y) << "no empty space below the rows";
    Click(list, wxPoint(list->GetClientSize().x / 4, y));
}

void EditorTest::ClickCheckBox(int item, wxCheckListBox* list)
{
    if (!list)
        list = PermissionList();
    // Close to the left edge, where the check box is; the distance is scaled to the display.
    const int x = list->FromDIP(12);
    const auto y = ItemMiddleInView(list, item, x);
    ASSERT_TRUE(y) << "item " << item << " is not visible";
    Click(list, wxPoint(x, *y));
}

void EditorTest::ClickCheckLabel(int item, wxCheckListBox* list)
{
    if (!list)
        list = PermissionList();
    // Half way across is clear of the box, so the click gives the item the focus without toggling
    // it.
    const int x = list->GetClientSize().x / 2;
    const auto y = ItemMiddleInView(list, item, x);
    ASSERT_TRUE(y) << "item " << item << " is not visible";
    Click(list, wxPoint(x, *y));
}

void EditorTest::TypeInto(wxTextCtrl* edit, const wxString& text)
{
    // The click gives the field the focus and Ctrl+A selects its contents, so typing replaces
    // them. Empty text types nothing, so Backspace has to delete the selection. If the field is
    // disabled, the keys go to whichever control has the focus.
    ClickCentre(edit);
    sim_.Char('a', wxMOD_CONTROL);
    Settle(20);
    if (text.empty()) {
        sim_.Char(WXK_BACK);
        Settle(60);
    } else {
        TypeText(text);
    }
}

void EditorTest::TypeText(const wxString& text)
{
    if (text.IsAscii())
        sim_.Text(text.ToAscii().data()); // the simulator adds Shift where a character needs it
    else
        TypeKeys(text);
    // One pause covers the whole text. A test that checks after each character has to use PressKey
    // instead.
    Settle(60);
}

std::vector<std::uint32_t> EditorTest::ScreenPixels(const wxRect& screenRect) const
{
    return desktop::WindowPixels(frame_, screenRect);
}

bool EditorTest::HasFocusWithin(const wxWindow* window)
{
    // Climbs from the focused window through its parents, so a control whose inner child holds the
    // focus counts too. With no focused window the result is false.
    for (const wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (w == window)
            return true;
    }
    return false;
}

void EditorTest::TypeKeys(const wxString& text)
{
    std::u32string chars;
    for (const wxUniChar ch : text)
        chars += static_cast<char32_t>(ch.GetValue());
    desktop::TypeCharacters(chars);
}

void EditorTest::TypeByCodePoint(char32_t ch)
{
    // Ctrl+Shift+U starts GTK's hexadecimal character entry, and the trailing space ends it:
    // U+20AC is typed as "20ac ".
    sim_.Char('u', wxMOD_CONTROL | wxMOD_SHIFT);
    Settle(20);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x ", static_cast<unsigned>(ch));
    sim_.Text(hex);
    Settle(60);
}

void EditorTest::PressKey(int keycode, int modifiers)
{
    sim_.Char(keycode, modifiers);
    Settle(60);
}

void EditorTest::PressAlt(char letter)
{
    ASSERT_TRUE(desktop::PressAltChord(letter));
    // GTK shows the button pressed and clicks it a quarter of a second later.
    Settle(400);
}

void EditorTest::PutOnClipboard(const wxString& text)
{
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    Settle(20);
}

} // namespace gui_test
