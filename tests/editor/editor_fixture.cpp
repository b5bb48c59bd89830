#include "editor_fixture.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdlib>

namespace gui_test {

namespace {

void YieldOnce()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

} // namespace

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

void Settle(int ms)
{
    wxStopWatch watch;
    do {
        YieldOnce();
        wxMilliSleep(2);
    } while (watch.Time() < ms);
}

EventCounter::EventCounter(wxWindow* window, wxEventType type) : window_(window), type_(type)
{
    window_->Bind(type_, &EventCounter::OnEvent, this);
}

EventCounter::~EventCounter()
{
    window_->Unbind(type_, &EventCounter::OnEvent, this);
}

void EventCounter::OnEvent(wxEvent& event)
{
    ++count_;
    if (auto* list = dynamic_cast<wxListEvent*>(&event))
        indices_.push_back(list->GetIndex());
    event.Skip();
}

void EditorTest::SetUp()
{
    oldCwd_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "admin-editor-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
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
}

void EditorTest::WriteAdminDb(const testing_support::Bytes& bytes) const
{
    testing_support::WriteBytes(AdminDbPath(), bytes);
}

testing_support::Bytes EditorTest::ReadAdminDb() const
{
    return testing_support::ReadBytes(AdminDbPath());
}

Frame* EditorTest::OpenEditor()
{
    frame_ = new Frame(nullptr);
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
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

void EditorTest::RequestClose()
{
    frame_->Close();
    EXPECT_TRUE(WaitFor([this] { return frame_ == nullptr; }));
}

long EditorTest::SelectedRow() const
{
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

void EditorTest::Click(wxWindow* window, const wxPoint& clientPoint)
{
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

void EditorTest::ClickRow(long row)
{
    AdminList()->EnsureVisible(row);
    Settle(20);
    wxRect rect;
    ASSERT_TRUE(AdminList()->GetItemRect(row, rect));
    // Item rectangles are in the list's client coordinates, which the generic control shares with
    // its main area.
    Click(AdminList(), wxPoint(rect.x + rect.width / 4, rect.y + rect.height / 2));
}

void EditorTest::ClickListBelowRows()
{
    const int count = AdminList()->GetItemCount();
    int y = 4;
    if (count > 0) {
        wxRect last;
        AdminList()->GetItemRect(count - 1, last);
        y = last.GetBottom() + 20;
    }
    ASSERT_LT(y, AdminList()->GetClientSize().y) << "no empty space below the rows";
    Click(AdminList(), wxPoint(AdminList()->GetClientSize().x / 4, y));
}

void EditorTest::ClickPermissionBox(int item)
{
    wxCheckListBox* list = PermissionList();
    list->EnsureVisible(item);
    Settle(20);
    // Find the item's rows by hit-testing down the list, then click its box near the left edge.
    const int x = list->FromDIP(12);
    int first = -1, last = -1;
    for (int y = 0; y < list->GetClientSize().y; ++y) {
        if (list->HitTest(wxPoint(x, y)) == item) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    ASSERT_GE(first, 0) << "permission item " << item << " is not visible";
    Click(list, wxPoint(x, (first + last) / 2));
}

void EditorTest::TypeInto(wxTextCtrl* edit, const std::string& asciiText)
{
    ClickCentre(edit);
    sim_.Char('a', wxMOD_CONTROL);
    Settle(20);
    if (asciiText.empty())
        sim_.Char(WXK_BACK);
    else
        sim_.Text(asciiText.c_str());
    Settle(60);
}

void EditorTest::PressKey(int keycode, int modifiers)
{
    sim_.Char(keycode, modifiers);
    Settle(60);
}

} // namespace gui_test

// ---------------------------------------------------------------------------------------------
// Support for the selecting, editing, adding and deleting tests.

#include <wx/clipbrd.h>
#include <wx/dialog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

// Last: Xlib defines macros (None, Bool, Status) that other headers would trip over.
#include <X11/Xlib.h>

namespace gui_test {

namespace {

std::string EventName(wxEventType type)
{
    static const std::map<wxEventType, std::string> names = {
        {wxEVT_LIST_ITEM_SELECTED, "selected"},
        {wxEVT_LIST_ITEM_DESELECTED, "deselected"},
        {wxEVT_LIST_ITEM_FOCUSED, "focused"},
        {wxEVT_LIST_DELETE_ITEM, "deleted"},
        {wxEVT_TEXT, "text"},
        {wxEVT_CHECKLISTBOX, "checked"},
        {wxEVT_LISTBOX, "listbox-selected"},
        {wxEVT_KEY_DOWN, "key-down"},
        {wxEVT_CHAR, "char"},
    };
    const auto it = names.find(type);
    return it != names.end() ? it->second : "event " + std::to_string(type);
}

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

// The key symbol of a character: Latin-1 characters have their own, every other one its code
// point with the Unicode flag.
KeySym KeySymFor(char32_t ch)
{
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    return 0x01000000 | ch;
}

// Characters typed on keys the test keyboard already has, without modifiers.
bool OnPlainKey(char32_t ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ';
}

// Spare key codes (ones with no symbol) mapped to characters while the object lives. Each key
// carries its character in the first group and, in the second, a Latin-1 symbol that
// wxUIActionSimulator can name, so that the simulator presses that key and the toolkit reads the
// character from it.
class SpareKeys {
  public:
    explicit SpareKeys(const std::u32string& text) : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        std::set<KeySym> used;
        std::vector<int> spare;
        for (int code = minCode; code <= maxCode; ++code) {
            bool empty = true;
            for (int c = 0; c < perCode; ++c) {
                const KeySym sym = map[(code - minCode) * perCode + c];
                if (sym != NoSymbol) {
                    used.insert(sym);
                    empty = false;
                }
            }
            if (empty)
                spare.push_back(code);
        }
        XFree(map);

        std::set<char32_t> wanted;
        for (const char32_t ch : text) {
            if (!OnPlainKey(ch))
                wanted.insert(ch);
        }
        for (const char32_t ch : wanted)
            used.insert(KeySymFor(ch));
        KeySym nextName = 0xA1;
        for (const char32_t ch : wanted) {
            if (spare.empty()) {
                ADD_FAILURE() << "no spare key code left for U+" << std::hex << static_cast<unsigned>(ch);
                break;
            }
            const int code = spare.back();
            spare.pop_back();
            KeySym name = KeySymFor(ch);
            if (name > 0xFF) {
                while (nextName <= 0xFF && used.count(nextName))
                    ++nextName;
                if (nextName > 0xFF) {
                    ADD_FAILURE() << "no Latin-1 key symbol left to name a key";
                    break;
                }
                name = nextName++;
            }
            KeySym syms[4] = {KeySymFor(ch), KeySymFor(ch), name, name};
            XChangeKeyboardMapping(display_, code, 4, syms, 1);
            mapped_.push_back(code);
            keyNames_[ch] = static_cast<int>(name);
        }
        XSync(display_, False);
    }

    ~SpareKeys()
    {
        if (!display_)
            return;
        for (const int code : mapped_) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display_, code, 1, &none, 1);
        }
        XSync(display_, False);
        XCloseDisplay(display_);
    }

    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // The wx key code that presses the character's key.
    int KeyFor(char32_t ch) const
    {
        if (OnPlainKey(ch))
            return static_cast<int>(ch);
        const auto it = keyNames_.find(ch);
        return it != keyNames_.end() ? it->second : 0;
    }

  private:
    Display* display_;
    std::vector<int> mapped_;
    std::map<char32_t, int> keyNames_;
};

} // namespace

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
    if (auto* list = dynamic_cast<wxListEvent*>(&event))
        entry += " " + std::to_string(list->GetIndex());
    else if (auto* command = dynamic_cast<wxCommandEvent*>(&event);
             command && event.GetEventType() == wxEVT_CHECKLISTBOX)
        entry += " " + std::to_string(command->GetInt());
    entries_.push_back(entry);
    event.Skip();
}

WxAssertsFailTests::WxAssertsFailTests() : previous_(wxSetAssertHandler(&FailOnWxAssert)) {}

WxAssertsFailTests::~WxAssertsFailTests()
{
    wxSetAssertHandler(previous_);
}

int UnexpectedDialogGuard::Enter(wxDialog* dialog)
{
    wxString text = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        text = box->GetMessage();
    ADD_FAILURE() << "unexpected modal dialog: " << text.utf8_str();
    return wxID_OK;
}

void GtestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE() << message.utf8_str();
}

int ExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const
{
    shown_->shown = true;
    shown_->message = dialog->GetMessage();
    shown_->caption = dialog->GetCaption();
    shown_->style = dialog->GetMessageDialogStyle();
    shown_->parent = dialog->GetParent();
    return wxID_OK;
}

void StrictEditorTest::ClickListRow(wxListCtrl* list, long row)
{
    list->EnsureVisible(row);
    Settle(20);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    Click(list, wxPoint(rect.x + rect.width / 4, rect.y + rect.height / 2));
}

void StrictEditorTest::ClickBelowRows(wxListCtrl* list)
{
    int y = 4;
    if (const int count = list->GetItemCount(); count > 0) {
        wxRect last;
        list->GetItemRect(count - 1, last);
        y = last.GetBottom() + 20;
    }
    ASSERT_LT(y, list->GetClientSize().y) << "no empty space below the rows";
    Click(list, wxPoint(list->GetClientSize().x / 4, y));
}

namespace {

// The first and last client rows of an item at x, found by hit-testing down the list.
std::optional<std::pair<int, int>> ItemRows(wxCheckListBox* list, int item, int x)
{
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
    if (!rows || rows->first == 0 || rows->second >= list->GetClientSize().y - 1) {
        list->EnsureVisible(item);
        int top = list->GetTopItem();
        int still = 0;
        wxStopWatch watch;
        while (still < 5 && watch.Time() < 3000) {
            Settle(20);
            const int now = list->GetTopItem();
            still = now == top ? still + 1 : 0;
            top = now;
        }
        rows = ItemRows(list, item, x);
    }
    if (!rows)
        return std::nullopt;
    return (rows->first + rows->second) / 2;
}

} // namespace

void StrictEditorTest::ClickCheckBox(wxCheckListBox* list, int item)
{
    const int x = list->FromDIP(12);
    const auto y = ItemMiddleInView(list, item, x);
    ASSERT_TRUE(y) << "item " << item << " is not visible";
    Click(list, wxPoint(x, *y));
}

void StrictEditorTest::ClickCheckLabel(wxCheckListBox* list, int item)
{
    const int x = list->GetClientSize().x / 2;
    const auto y = ItemMiddleInView(list, item, x);
    ASSERT_TRUE(y) << "item " << item << " is not visible";
    Click(list, wxPoint(x, *y));
}

void StrictEditorTest::TypeKeys(const std::u32string& text)
{
    const SpareKeys keys(text);
    // The toolkit learns of the new keyboard map from the server before it sees the keys below.
    Settle(50);
    // A simulator made after the mapping finds the spare keys by their names.
    wxUIActionSimulator sim;
    for (const char32_t ch : text) {
        const int key = keys.KeyFor(ch);
        ASSERT_NE(key, 0);
        sim.Char(key);
        Settle(20);
    }
    Settle(60);
}

void StrictEditorTest::TypeInto(wxTextCtrl* edit, const std::u32string& text)
{
    ClickCentre(edit);
    sim_.Char('a', wxMOD_CONTROL);
    Settle(20);
    if (text.empty())
        sim_.Char(WXK_BACK);
    else
        TypeKeys(text);
    Settle(60);
}

void StrictEditorTest::TypeByCodePoint(char32_t ch)
{
    sim_.Char('u', wxMOD_CONTROL | wxMOD_SHIFT);
    Settle(20);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x ", static_cast<unsigned>(ch));
    sim_.Text(hex);
    Settle(60);
}

void StrictEditorTest::PutOnClipboard(const wxString& text)
{
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    Settle(20);
}

namespace {

std::string Escaped(const unsigned char* data, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = data[i];
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string FieldText(const unsigned char* field, std::size_t width)
{
    while (width > 0 && field[width - 1] == 0)
        --width;
    return "\"" + Escaped(field, width) + "\"";
}

} // namespace

std::vector<std::string> DescribeAdminDb(const testing_support::Bytes& bytes)
{
    namespace ts = testing_support;
    std::vector<std::string> lines;
    if (bytes.size() < 4) {
        lines.push_back("short file: " + Escaped(bytes.data(), bytes.size()));
        return lines;
    }
    const std::uint32_t count =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    lines.push_back("count " + std::to_string(static_cast<std::int32_t>(count)));
    std::size_t at = 4;
    for (int r = 0; at + ts::kRecordSize <= bytes.size(); ++r, at += ts::kRecordSize) {
        const unsigned char* rec = bytes.data() + at;
        std::string line = "record " + std::to_string(r) + ": name " +
                           FieldText(rec + ts::kNameOffset, ts::kNameWidth) + ", id " +
                           FieldText(rec + ts::kIdOffset, ts::kIdWidth) + ", password " +
                           FieldText(rec + ts::kPasswordOffset, ts::kPasswordWidth) + ", permissions {";
        for (std::size_t p = 0; p < ts::kPermissionCount; ++p) {
            if (const unsigned char b = rec[ts::kPermissionsOffset + p])
                line += " " + std::to_string(p) + "=" + std::to_string(b);
        }
        lines.push_back(line + " }");
    }
    if (at < bytes.size())
        lines.push_back("trailing bytes: " + Escaped(bytes.data() + at, bytes.size() - at));
    return lines;
}

::testing::AssertionResult StrictEditorTest::AdminDbIs(const testing_support::Bytes& expected) const
{
    const testing_support::Bytes actualBytes = ReadAdminDb();
    if (actualBytes == expected)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> actual = DescribeAdminDb(actualBytes);
    const std::vector<std::string> wanted = DescribeAdminDb(expected);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "\"admindb\" differs (" << actualBytes.size() << " bytes, expected " << expected.size() << ")";
    int shown = 0;
    for (std::size_t i = 0; i < std::max(actual.size(), wanted.size()) && shown < 8; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        const std::string w = i < wanted.size() ? wanted[i] : "(nothing)";
        if (a != w) {
            failure << "\n  is:        " << a << "\n  should be: " << w;
            ++shown;
        }
    }
    return failure;
}

} // namespace gui_test

// ---------------------------------------------------------------------------------------------
// Support for the start-up, layout and closing tests.

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui_test {

void PrintTo(const FileState& state, std::ostream* os)
{
    *os << (state.directory ? "directory" : "file") << " inode " << state.inode << ", modified "
        << state.modifiedNs << " ns";
    if (!state.directory)
        *os << ", " << state.bytes.size() << " bytes";
}

std::map<std::string, FileState> SnapshotDirectory(const std::filesystem::path& dir)
{
    std::map<std::string, FileState> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        FileState state;
        state.directory = S_ISDIR(st.st_mode);
        state.inode = st.st_ino;
        state.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode))
            state.bytes = testing_support::ReadBytes(entry.path());
        entries[entry.path().filename().string()] = std::move(state);
    }
    return entries;
}

namespace {

// A connection of its own to the test's X server. Errors on it (a window that has just gone) are
// ignored by the toolkit's handler, which only acts on its own connection, and show here as
// failed calls.
class XConnection {
  public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }
    Atom AtomNamed(const char* name) const { return XInternAtom(display_, name, False); }

  private:
    Display* display_;
};

// The 32-bit items of a window property (Xlib hands them over as longs).
std::vector<unsigned long> LongProperty(const XConnection& x, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x.get(), window, x.AtomNamed(name), 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return items;
}

std::string TextProperty(const XConnection& x, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x.get(), window, x.AtomNamed(name), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

TopLevelWindow DescribeWindow(const XConnection& x, Window window)
{
    TopLevelWindow facts;
    facts.id = window;
    facts.title = TextProperty(x, window, "_NET_WM_NAME");
    if (facts.title.empty())
        facts.title = TextProperty(x, window, "WM_NAME");

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.get(), window, &attributes)) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &rootX, &rootY, &child);
        facts.rect = wxRect(rootX, rootY, attributes.width, attributes.height);
    }

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x.get(), window, &hints, &supplied)) {
        if (hints.flags & PMinSize)
            facts.minSize = wxSize(hints.min_width, hints.min_height);
        if (hints.flags & PMaxSize)
            facts.maxSize = wxSize(hints.max_width, hints.max_height);
    }

    XClassHint classHint{};
    if (XGetClassHint(x.get(), window, &classHint)) {
        facts.instance = classHint.res_name ? classHint.res_name : "";
        facts.className = classHint.res_class ? classHint.res_class : "";
        XFree(classHint.res_name);
        XFree(classHint.res_class);
    }

    // flags, functions, decorations, input mode, status
    const std::vector<unsigned long> motif = LongProperty(x, window, "_MOTIF_WM_HINTS");
    if (motif.size() >= 3) {
        facts.hasMotifHints = true;
        facts.motifFunctions = (motif[0] & 1) ? motif[1] : MotifFuncAll;
        facts.motifDecorations = (motif[0] & 2) ? motif[2] : MotifDecorAll;
    }

    Atom* protocols = nullptr;
    int protocolCount = 0;
    if (XGetWMProtocols(x.get(), window, &protocols, &protocolCount)) {
        const Atom deleteWindow = x.AtomNamed("WM_DELETE_WINDOW");
        for (int i = 0; i < protocolCount; ++i)
            facts.takesCloseRequest = facts.takesCloseRequest || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return facts;
}

// Walks down from window: a window manager, if one runs, puts its own frame between the root
// and a program's window.
void CollectWindowsOf(const XConnection& x, Window window, long pid, std::vector<TopLevelWindow>& found)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x.get(), window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        const std::vector<unsigned long> owner = LongProperty(x, child, "_NET_WM_PID");
        XWindowAttributes attributes{};
        if (!owner.empty() && static_cast<long>(owner[0]) == pid) {
            if (XGetWindowAttributes(x.get(), child, &attributes) && attributes.map_state == IsViewable)
                found.push_back(DescribeWindow(x, child));
        } else {
            CollectWindowsOf(x, child, pid, found);
        }
    }
    if (children)
        XFree(children);
}

} // namespace

std::vector<TopLevelWindow> TopLevelWindowsOf(long pid)
{
    const XConnection x;
    std::vector<TopLevelWindow> found;
    if (x.get())
        CollectWindowsOf(x, DefaultRootWindow(x.get()), pid, found);
    return found;
}

bool SendCloseRequest(unsigned long window)
{
    const XConnection x;
    if (!x.get())
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.AtomNamed("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.AtomNamed("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x.get(), window, False, NoEventMask, &event) != 0;
    XSync(x.get(), False);
    return sent;
}

std::vector<std::uint32_t> CapturePixels(unsigned long window)
{
    const XConnection x;
    std::vector<std::uint32_t> pixels;
    XWindowAttributes attributes{};
    if (!x.get() || !XGetWindowAttributes(x.get(), window, &attributes))
        return pixels;
    XImage* image = XGetImage(x.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x0 = 0; x0 < attributes.width; ++x0)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x0, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return pixels;
}

std::string EditorProgram()
{
    // Another build of the program (an installed one, say) can be tried with the same tests.
    if (const char* program = std::getenv("ADMIN_EDITOR_PROGRAM"))
        return program;
    return ADMIN_EDITOR_PROGRAM;
}

ProgramRun::ProgramRun(const std::string& program, const std::filesystem::path& dir,
                       const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    std::string outputTemplate =
        (std::filesystem::temp_directory_path() / "admin-editor-output-XXXXXX").string();
    const int outputFd = ::mkostemp(outputTemplate.data(), O_CLOEXEC);
    if (outputFd < 0) {
        ADD_FAILURE() << "cannot make a file for the program's output";
        return;
    }
    output_ = outputTemplate;

    // Everything the child needs is prepared here: between fork and exec it may only call
    // functions that are safe in a copy of a threaded process.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& given) { return given.rfind(name, 0) == 0; }))
            variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string where = dir.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0 || ::dup2(outputFd, STDOUT_FILENO) < 0 ||
            ::dup2(outputFd, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    pid_ = pid;
}

ProgramRun::~ProgramRun()
{
    if (pid_ > 0 && Running()) {
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
        if (!WaitForExit(3000)) {
            ::kill(static_cast<pid_t>(pid_), SIGKILL);
            int status = 0;
            ::waitpid(static_cast<pid_t>(pid_), &status, 0);
        }
    }
    if (!output_.empty()) {
        std::error_code ec;
        std::filesystem::remove(output_, ec);
    }
}

bool ProgramRun::Running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    if (::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_)) {
        ended_ = true;
        status_ = status;
    }
    return !ended_;
}

bool ProgramRun::WaitForExit(int timeoutMs)
{
    return WaitFor([this] { return !Running(); }, timeoutMs);
}

std::optional<int> ProgramRun::ExitCode() const
{
    if (ended_ && WIFEXITED(status_))
        return WEXITSTATUS(status_);
    return std::nullopt;
}

std::string ProgramRun::Output() const
{
    const testing_support::Bytes bytes = testing_support::ReadBytes(output_);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<TopLevelWindow> ProgramRun::WaitForWindow(int timeoutMs)
{
    std::vector<TopLevelWindow> windows;
    const bool shown = WaitFor(
        [&] {
            wxMilliSleep(20); // a new X connection per look: not in a tight loop
            windows = TopLevelWindowsOf(pid_);
            return windows.size() == 1 || !Running();
        },
        timeoutMs);
    if (!shown || windows.size() != 1)
        return std::nullopt;
    return windows.front();
}

} // namespace gui_test
