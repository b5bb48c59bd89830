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
