// The window's fixed layout: the frame, the panel, and every control's id, window name, kind,
// place, size, style, text and limit, as the real window builds them.
#include "editor_fixture.h"

#include <wx/display.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

using namespace gui_test;

namespace {

// The layout tests also run with a large default font and with text scaled up; the test command
// says how much larger than the toolkit's standard text that is. The whole layout then scales by as
// much, as it does for a denser screen, every text must show whole and nothing may overlap.
double TextScale()
{
    const char* scale = std::getenv("ADMIN_TEST_TEXT_SCALE");
    return scale ? std::atof(scale) : 1.0;
}

bool LargeText()
{
    return TextScale() != 1.0;
}

// Positions and sizes are those of the layout at 96 DPI and standard text; the window scales them
// with FromDIP and with the text.
struct ControlCase {
    const char* name; // window name
    int id;
    wxClassInfo* kind;
    wxPoint pos; // in the panel
    wxSize size;
    long styleOn;     // flags that must be set
    long styleOff;    // flags that must not be
    const char* text; // as shown
    char mnemonic;    // the Alt+ key of a button, 0 for none
    bool enabled;     // at start-up, with no admin selected
    friend std::ostream& operator<<(std::ostream& os, const ControlCase& c) { return os << c.name; }
};

constexpr long kTextOff = wxTE_MULTILINE | wxTE_READONLY | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxTE_RICH |
                          wxTE_RICH2 | wxTE_NOHIDESEL | wxTE_CENTRE | wxTE_RIGHT;
constexpr long kButtonOff =
    wxBU_EXACTFIT | wxBU_NOTEXT | wxBU_LEFT | wxBU_RIGHT | wxBU_TOP | wxBU_BOTTOM | wxBORDER_NONE;

const ControlCase kControls[] = {
    {"AdminList",
     Frame::ID_ADMINLIST,
     wxCLASSINFO(wxListCtrl),
     {7, 6},
     {253, 411},
     wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL,
     wxLC_LIST | wxLC_ICON | wxLC_SMALL_ICON | wxLC_EDIT_LABELS | wxLC_SORT_ASCENDING | wxLC_SORT_DESCENDING |
         wxLC_HRULES | wxLC_VRULES,
     nullptr,
     0,
     true},
    {"NameEdit",
     Frame::ID_NAMEEDIT,
     wxCLASSINFO(wxTextCtrl),
     {327, 6},
     {198, 24},
     0,
     wxTE_PASSWORD | kTextOff,
     "",
     0,
     false},
    {"IdEdit",
     Frame::ID_IDEDIT,
     wxCLASSINFO(wxTextCtrl),
     {327, 36},
     {198, 24},
     0,
     wxTE_PASSWORD | kTextOff,
     "",
     0,
     false},
    {"PasswordEdit",
     Frame::ID_PASSWORDEDIT,
     wxCLASSINFO(wxTextCtrl),
     {327, 66},
     {198, 24},
     wxTE_PASSWORD,
     kTextOff,
     "",
     0,
     false},
    // wxLB_SINGLE is no bit of its own: single selection is the absence of the other two modes.
    {"PermissionList",
     Frame::ID_PERMISSIONLIST,
     wxCLASSINFO(wxCheckListBox),
     {327, 99},
     {198, 318},
     wxLB_SINGLE,
     wxLB_MULTIPLE | wxLB_EXTENDED | wxLB_SORT | wxLB_HSCROLL,
     nullptr,
     0,
     false},
    {"ButtonAdd",
     Frame::ID_BUTTONADD,
     wxCLASSINFO(wxButton),
     {10, 427},
     {85, 26},
     0,
     kButtonOff,
     "Add",
     'A',
     true},
    {"ButtonDelete",
     Frame::ID_BUTTONDELETE,
     wxCLASSINFO(wxButton),
     {106, 427},
     {84, 26},
     0,
     kButtonOff,
     "Delete",
     'D',
     false},
    {"ButtonWrite",
     Frame::ID_BUTTONWRITE,
     wxCLASSINFO(wxButton),
     {199, 427},
     {102, 26},
     0,
     kButtonOff,
     "Write to file",
     'W',
     true},
    // In the free space between "Write to file" and "Close".
    {"ButtonHistory",
     Frame::ID_BUTTONHISTORY,
     wxCLASSINFO(wxButton),
     {309, 427},
     {100, 26},
     0,
     kButtonOff,
     "History...",
     'H',
     true},
    {"ButtonClose",
     Frame::ID_BUTTONCLOSE,
     wxCLASSINFO(wxButton),
     {417, 427},
     {103, 26},
     0,
     kButtonOff,
     "Close",
     'C',
     true},
};

// The labels keep their y; one that the font leaves room for keeps its x too, and one that would
// run into its field is moved left to end just before it.
struct LabelCase {
    const char* name;
    int id;
    const char* text;
    wxPoint pos; // as laid out, in the panel
    int fieldId;
    friend std::ostream& operator<<(std::ostream& os, const LabelCase& c) { return os << c.name; }
};

const LabelCase kLabels[] = {
    {"WxStaticText1", Frame::ID_WXSTATICTEXT1, "name", {293, 11}, Frame::ID_NAMEEDIT},
    {"WxStaticText2", Frame::ID_WXSTATICTEXT2, "id", {311, 40}, Frame::ID_IDEDIT},
    {"WxStaticText3", Frame::ID_WXSTATICTEXT3, "password", {273, 70}, Frame::ID_PASSWORDEDIT},
};

constexpr long kLabelOff = wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE |
                           wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END | wxBORDER_MASK;

class LayoutTest : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        OpenEditor();
    }

    wxPanel* Panel() const { return Control<wxPanel>(Frame::ID_PANEL); }
    // A length of the layout as the window should show it: scaled for the screen and the text.
    int Laid(int length) const { return wxRound(frame_->FromDIP(length) * TextScale()); }
    wxPoint Laid(const wxPoint& p) const { return wxPoint(Laid(p.x), Laid(p.y)); }
    wxSize Laid(const wxSize& s) const { return wxSize(Laid(s.x), Laid(s.y)); }

    void ExpectStyle(const wxWindow* window, long on, long off) const
    {
        const long style = window->GetWindowStyleFlag();
        EXPECT_EQ(style & on, on) << std::hex << "style 0x" << style << " lacks 0x" << (on & ~style);
        EXPECT_EQ(style & off, 0) << std::hex << "style 0x" << style << " has 0x" << (style & off);
    }
};

class ControlLayout : public LayoutTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLayout, IsAsLaidOut)
{
    const ControlCase& c = GetParam();
    wxWindow* window = wxWindow::FindWindowById(c.id, frame_);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetName(), c.name);
    EXPECT_TRUE(window->IsKindOf(c.kind)) << window->GetClassInfo()->GetClassName();
    EXPECT_EQ(window->GetParent(), Panel());
    // Larger text scales every place and size alike: nothing needs to make room of its own, but
    // for the admin list, which may give up a few pixels of width to a label whose text grows a
    // little more than in proportion.
    const wxRect laidOut(Laid(c.pos), Laid(c.size));
    const wxRect rect = window->GetRect();
    if (c.id == Frame::ID_ADMINLIST && LargeText()) {
        EXPECT_EQ(rect.GetLeftTop(), laidOut.GetLeftTop());
        EXPECT_EQ(rect.height, laidOut.height);
        EXPECT_LE(rect.width, laidOut.width);
        EXPECT_GE(rect.width, laidOut.width - Laid(4));
    } else {
        EXPECT_EQ(rect, laidOut);
    }
    ExpectStyle(window, c.styleOn, c.styleOff);
    EXPECT_EQ(window->IsEnabled(), c.enabled);
    EXPECT_TRUE(window->IsShownOnScreen());
    // dynamic_cast, not wxDynamicCast: the macro casts down before it checks, which the
    // sanitizer build reports for a window of another kind.
    if (c.text) {
        const auto* edit = dynamic_cast<const wxTextCtrl*>(window);
        EXPECT_EQ(edit ? edit->GetValue() : wxControl::RemoveMnemonics(window->GetLabel()), c.text);
    }
    if (c.mnemonic) {
        const wxString label = window->GetLabel();
        const int accel = wxControl::FindAccelIndex(label);
        ASSERT_NE(accel, wxNOT_FOUND) << label;
        EXPECT_EQ(wxToupper(wxControl::RemoveMnemonics(label)[static_cast<std::size_t>(accel)]), c.mnemonic);
    }
    // Nothing is cut off by the edge of the fixed-size window.
    EXPECT_TRUE(wxRect(Panel()->GetClientSize()).Contains(window->GetRect()))
        << ::testing::PrintToString(window->GetRect());
    // A button shows its whole text inside its frame, a field a whole line of it.
    if (auto* button = dynamic_cast<wxButton*>(window)) {
        const wxSize text = button->GetTextExtent(button->GetLabelText());
        EXPECT_LE(text.x + frame_->FromDIP(12), window->GetClientSize().x) << text.x;
        EXPECT_LE(text.y + frame_->FromDIP(4), window->GetClientSize().y) << text.y;
    }
    if (dynamic_cast<wxTextCtrl*>(window)) {
        EXPECT_LE(window->GetCharHeight() + frame_->FromDIP(2), window->GetClientSize().y);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, ControlLayout, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

class LabelLayout : public LayoutTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelLayout, EndsBeforeItsFieldAndOverlapsNothing)
{
    const LabelCase& c = GetParam();
    auto* label = Control<wxStaticText>(c.id);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetName(), c.name);
    EXPECT_EQ(label->GetParent(), Panel());
    EXPECT_EQ(label->GetLabel(), c.text);
    ExpectStyle(label, 0, kLabelOff);

    const wxRect rect = label->GetRect();
    const wxRect field = wxWindow::FindWindowById(c.fieldId, frame_)->GetRect();
    // The whole text shows: the label has at least its natural size.
    EXPECT_GE(rect.width, label->GetBestSize().x);
    EXPECT_GE(rect.height, label->GetBestSize().y);
    EXPECT_EQ(rect.y, Laid(c.pos).y);
    EXPECT_LT(rect.GetRight(), field.x);
    // A label that fits before its field at its laid-out place stays there; one that would run
    // into the field moves left only as far as it must, ending a few pixels before the field.
    if (Laid(c.pos).x + rect.width <= field.x)
        EXPECT_EQ(rect.GetPosition(), Laid(c.pos));
    else
        EXPECT_GE(rect.GetRight(), field.x - frame_->FromDIP(8)) << ::testing::PrintToString(rect);
    // It reads as the field's label: its text sits within the field's height.
    EXPECT_GE(rect.y, field.y);
    EXPECT_LE(rect.GetBottom(), field.GetBottom());

    for (wxWindow* other : Panel()->GetChildren()) {
        if (other != label) {
            EXPECT_FALSE(rect.Intersects(other->GetRect()))
                << "overlaps " << other->GetName() << " " << ::testing::PrintToString(other->GetRect());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Window, LabelLayout, ::testing::ValuesIn(kLabels),
                         [](const auto& info) { return std::string(info.param.name); });

// The laid-out place of "id" leaves room whatever the font: it must not move.
TEST_F(LayoutTest, IdLabelKeepsItsPlace)
{
    EXPECT_EQ(Control<wxStaticText>(Frame::ID_WXSTATICTEXT2)->GetPosition(), Laid(wxPoint(311, 40)));
}

struct LimitCase {
    const char* name;
    int id;
    int limit;
    friend std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.name; }
};

class FieldLimit : public LayoutTest, public ::testing::WithParamInterface<LimitCase> {};

// Typed beyond its limit, a field keeps the first characters up to it.
TEST_P(FieldLimit, TypingStopsAtTheLimit)
{
    const LimitCase& c = GetParam();
    ClickButton(Frame::ID_BUTTONADD); // the fields belong to a selected admin
    auto* edit = Control<wxTextCtrl>(c.id);
    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_GT(typed.size(), static_cast<std::size_t>(c.limit + 4));
    TypeInto(edit, typed.substr(0, static_cast<std::size_t>(c.limit + 5)));
    EXPECT_TRUE(WaitFor([&] { return edit->GetValue().length() >= static_cast<std::size_t>(c.limit); }));
    Settle(100);
    EXPECT_EQ(edit->GetValue(), typed.substr(0, static_cast<std::size_t>(c.limit)));
}

const LimitCase kLimits[] = {
    {"NameEdit", Frame::ID_NAMEEDIT, 20},
    {"IdEdit", Frame::ID_IDEDIT, 24},
    {"PasswordEdit", Frame::ID_PASSWORDEDIT, 20},
};

INSTANTIATE_TEST_SUITE_P(Window, FieldLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, FrameIsFixedCentredAndTitled)
{
    EXPECT_EQ(frame_->GetTitle(), "Admin Editor");
    EXPECT_EQ(frame_->GetName(), "frame");
    EXPECT_EQ(frame_->GetId(), Frame::ID_FRAME);
    ExpectStyle(frame_, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
                wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW |
                    wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT);
    EXPECT_EQ(frame_->GetSize(), Laid(wxSize(539, 490)));
    EXPECT_FALSE(frame_->IsMaximized());
    EXPECT_FALSE(frame_->IsIconized());
    EXPECT_FALSE(frame_->GetIcon().IsOk());
    EXPECT_EQ(frame_->GetMenuBar(), nullptr);
    EXPECT_EQ(frame_->GetStatusBar(), nullptr);
    EXPECT_EQ(frame_->GetToolBar(), nullptr);

    const wxRect screen = wxDisplay(frame_).GetGeometry();
    const wxRect outer = frame_->GetScreenRect();
    const wxPoint centre(outer.x + outer.width / 2, outer.y + outer.height / 2);
    EXPECT_NEAR(centre.x, screen.x + screen.width / 2, 3)
        << ::testing::PrintToString(outer) << " on " << ::testing::PrintToString(screen);
    EXPECT_NEAR(centre.y, screen.y + screen.height / 2, 3)
        << ::testing::PrintToString(outer) << " on " << ::testing::PrintToString(screen);
}

TEST_F(LayoutTest, PanelFillsTheClientAreaAndHoldsTheControlsInTabOrder)
{
    wxPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    ExpectStyle(panel, wxTAB_TRAVERSAL, wxBORDER_MASK & ~wxBORDER_NONE);
    ASSERT_EQ(frame_->GetChildren().GetCount(), 1u);
    EXPECT_EQ(frame_->GetChildren().GetFirst()->GetData(), panel);
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(panel->GetSize(), frame_->GetClientSize());

    // Creation order, which is also the order of keyboard navigation.
    std::vector<wxString> names;
    for (const wxWindow* child : panel->GetChildren())
        names.push_back(child->GetName());
    const std::vector<wxString> expected = {
        "AdminList",     "NameEdit",      "IdEdit",        "PasswordEdit", "PermissionList",
        "WxStaticText1", "WxStaticText2", "WxStaticText3", "ButtonAdd",    "ButtonDelete",
        "ButtonWrite",   "ButtonHistory", "ButtonClose"};
    EXPECT_EQ(names, expected);
}

struct TabCase {
    const char* name;
    bool adminSelected;
    std::vector<wxString> order; // from the control focused first, round to it again
    friend std::ostream& operator<<(std::ostream& os, const TabCase& c) { return os << c.name; }
};

class TabOrder : public LayoutTest, public ::testing::WithParamInterface<TabCase> {
  protected:
    // The panel's child that holds the keyboard focus (the list's focus is in a window of its own).
    wxString Focused() const
    {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
            if (w->GetParent() == Panel())
                return w->GetName();
        }
        return "(none)";
    }
};

// Tab walks the controls that take input in the laid-out order: with no admin selected that is
// the list and the buttons but "Delete"; with one selected ("Add" selects the new one and puts
// the focus in its name), every control.
TEST_P(TabOrder, FollowsTheLayoutOrder)
{
    const TabCase& c = GetParam();
    if (c.adminSelected)
        ClickButton(Frame::ID_BUTTONADD);
    ASSERT_TRUE(WaitFor([&] { return Focused() == c.order.front(); })) << Focused();
    std::vector<wxString> order = {Focused()};
    for (std::size_t i = 1; i < c.order.size(); ++i) {
        PressKey(WXK_TAB);
        const wxString before = order.back();
        WaitFor([&] { return Focused() != before; }, 1000);
        order.push_back(Focused());
    }
    EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Window, TabOrder,
                         ::testing::Values(TabCase{"NoAdminSelected",
                                                   false,
                                                   {"AdminList", "ButtonAdd", "ButtonWrite", "ButtonHistory",
                                                    "ButtonClose", "AdminList"}},
                                           TabCase{"AdminSelected",
                                                   true,
                                                   {"NameEdit", "IdEdit", "PasswordEdit", "PermissionList",
                                                    "ButtonAdd", "ButtonDelete", "ButtonWrite",
                                                    "ButtonHistory", "ButtonClose", "AdminList",
                                                    "NameEdit"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// However large the text, no control covers another.
TEST_F(LayoutTest, NoControlOverlapsAnother)
{
    const wxWindowList& children = Panel()->GetChildren();
    for (auto a = children.begin(); a != children.end(); ++a) {
        for (auto b = std::next(a); b != children.end(); ++b) {
            EXPECT_FALSE((*a)->GetRect().Intersects((*b)->GetRect()))
                << (*a)->GetName() << " " << ::testing::PrintToString((*a)->GetRect()) << " and "
                << (*b)->GetName() << " " << ::testing::PrintToString((*b)->GetRect());
        }
    }
}

// Larger text shows as many admins and permissions whole as the standard text does (the default
// run checks these counts too): the lists grow with their text.
TEST_F(LayoutTest, AsMuchShowsAsWithStandardText)
{
    constexpr int kAdminRows = 17;
    constexpr int kPermissions = 15;
    EXPECT_GE(AdminList()->GetCountPerPage(), kAdminRows);
    EXPECT_GE(PermissionList()->GetCountPerPage(), kPermissions);
}

TEST_F(LayoutTest, AdminListHasOneLeftAlignedNameColumn)
{
    ASSERT_EQ(AdminList()->GetColumnCount(), 1);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(AdminList()->GetColumn(0, column));
    EXPECT_EQ(column.GetText(), "Name");
    if (LargeText()) {
        EXPECT_LE(column.GetWidth(), AdminList()->GetClientSize().x) << "no sideways scrolling";
    } else {
        EXPECT_EQ(column.GetWidth(), frame_->FromDIP(230));
    }
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
}

} // namespace
