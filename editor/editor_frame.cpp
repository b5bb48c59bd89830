#include "editor_frame.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include <chrono>

#include "admin_file.h"
#include "admin_list.h"
#include "history_dialog.h"
#include "platform_controls.h"
#include "stored_text.h"
#include "text_codec.h"
#include "translations.h"

using admin::TextField;

wxBEGIN_EVENT_TABLE(Vorn_Admin_EditorFrm, wxFrame)
    EVT_CLOSE(Vorn_Admin_EditorFrm::OnClose)
    EVT_BUTTON(ID_BUTTONCLOSE, Vorn_Admin_EditorFrm::OnClose)
    EVT_BUTTON(ID_BUTTONWRITE, Vorn_Admin_EditorFrm::OnWrite)
    EVT_BUTTON(ID_BUTTONDELETE, Vorn_Admin_EditorFrm::OnDelete)
    EVT_BUTTON(ID_BUTTONADD, Vorn_Admin_EditorFrm::OnAdd)
    EVT_BUTTON(ID_BUTTONHISTORY, Vorn_Admin_EditorFrm::OnHistory)
    EVT_TEXT(ID_NAMEEDIT, Vorn_Admin_EditorFrm::OnNameChanged)
    EVT_LIST_ITEM_SELECTED(ID_ADMINLIST, Vorn_Admin_EditorFrm::OnAdminSelected)
    EVT_LIST_ITEM_DESELECTED(ID_ADMINLIST, Vorn_Admin_EditorFrm::OnAdminDeselected)
wxEND_EVENT_TABLE()

Vorn_Admin_EditorFrm::Vorn_Admin_EditorFrm(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, "frame")
{
    BuildControls();

    wxArrayString names;
    for (const std::string_view name : admin::PermissionNames)
        names.Add(wxString::FromAscii(name.data(), name.size()));
    PermissionList->InsertItems(names, 0);
    // Once the permissions' names are in, as the permission list makes room for the longest.
    FitText();

    // The window reports nothing at start-up: a missing, unreadable or damaged file simply opens
    // with what could be read (nothing, for the first two). What was found matters only when the
    // file is written.
    admin::LoadOptions options;
    options.fingerprint = true;
    document.Load(options);
    FillAdminList();

    if (document.Table().adminCount == 0)
        ButtonDelete->Disable();
    NameEdit->SetValue(wxString());
    IdEdit->SetValue(wxString());
    PasswordEdit->SetValue(wxString());
}

void Vorn_Admin_EditorFrm::BuildControls()
{
    layoutScale = LayoutScale();
    WxPanel1 = new wxPanel(this, ID_PANEL, Scaled(wxPoint(-2, 1)), Scaled(wxSize(543, 465)),
                           wxTAB_TRAVERSAL | wxNO_BORDER, "panel");

    AdminList = new AdminListCtrl(WxPanel1, ID_ADMINLIST, Scaled(wxPoint(7, 6)), Scaled(wxSize(253, 411)),
                                  wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL, "AdminList");
    // The column's header never shows.
    AdminList->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, Scaled(230));
    AdminList->SetLabelSource([this](long row) { return RowLabel(row); });

    const StoredTextValidator storedText;
    NameEdit = new wxTextCtrl(WxPanel1, ID_NAMEEDIT, wxString(), Scaled(wxPoint(327, 6)),
                              Scaled(wxSize(198, 24)), 0, storedText, "NameEdit");
    NameEdit->SetMaxLength(admin::FieldLimit(TextField::Name));
    IdEdit = new wxTextCtrl(WxPanel1, ID_IDEDIT, wxString(), Scaled(wxPoint(327, 36)),
                            Scaled(wxSize(198, 24)), 0, storedText, "IdEdit");
    IdEdit->SetMaxLength(admin::FieldLimit(TextField::Id));
    PasswordEdit = new wxTextCtrl(WxPanel1, ID_PASSWORDEDIT, wxString(), Scaled(wxPoint(327, 66)),
                                  Scaled(wxSize(198, 24)), wxTE_PASSWORD, storedText, "PasswordEdit");
    PasswordEdit->SetMaxLength(admin::FieldLimit(TextField::Password));

    PermissionList =
        new wxCheckListBox(WxPanel1, ID_PERMISSIONLIST, Scaled(wxPoint(327, 99)), Scaled(wxSize(198, 318)),
                           wxArrayString(), wxLB_SINGLE, wxDefaultValidator, "PermissionList");
    // Space toggles the focused permission, so that permissions can be set from the keyboard.
    PermissionList->Bind(wxEVT_KEY_DOWN, &Vorn_Admin_EditorFrm::OnPermissionKey, this);
    permissionAccessibility = platform::MakeCheckListAccessible(PermissionList, _("Permissions"));

    // TRANSLATORS: the labels of the three fields of the selected admin.
    WxStaticText1 = new wxStaticText(WxPanel1, ID_WXSTATICTEXT1, _("name"), Scaled(wxPoint(293, 11)),
                                     wxDefaultSize, 0, "WxStaticText1");
    WxStaticText2 = new wxStaticText(WxPanel1, ID_WXSTATICTEXT2, _("id"), Scaled(wxPoint(311, 40)),
                                     wxDefaultSize, 0, "WxStaticText2");
    WxStaticText3 = new wxStaticText(WxPanel1, ID_WXSTATICTEXT3, _("password"), Scaled(wxPoint(273, 70)),
                                     wxDefaultSize, 0, "WxStaticText3");

    // The mnemonics (Alt+A, Alt+D, Alt+W, Alt+H, Alt+C) do not show in the buttons' texts.
    // TRANSLATORS: the main window's buttons. Each mnemonic (the letter after &) is one no other
    // button of the window has, "&History..." included.
    ButtonAdd = new wxButton(WxPanel1, ID_BUTTONADD, _("&Add"), Scaled(wxPoint(10, 427)),
                             Scaled(wxSize(85, 26)), 0, wxDefaultValidator, "ButtonAdd");
    ButtonDelete = new wxButton(WxPanel1, ID_BUTTONDELETE, _("&Delete"), Scaled(wxPoint(106, 427)),
                                Scaled(wxSize(84, 26)), 0, wxDefaultValidator, "ButtonDelete");
    ButtonWrite = new wxButton(WxPanel1, ID_BUTTONWRITE, _("&Write to file"), Scaled(wxPoint(199, 427)),
                               Scaled(wxSize(102, 26)), 0, wxDefaultValidator, "ButtonWrite");
    // In the free space between "Write to file" and "Close", and between them in the tab order.
    ButtonHistory = new wxButton(WxPanel1, ID_BUTTONHISTORY, _("&History..."), Scaled(wxPoint(309, 427)),
                                 Scaled(wxSize(100, 26)), 0, wxDefaultValidator, "ButtonHistory");
    ButtonClose = new wxButton(WxPanel1, ID_BUTTONCLOSE, _("&Close"), Scaled(wxPoint(417, 427)),
                               Scaled(wxSize(103, 26)), 0, wxDefaultValidator, "ButtonClose");

    // Only now: the toolkit ties each label to the control created after it.
    platform::LabelField(WxStaticText1, NameEdit);
    platform::LabelField(WxStaticText2, IdEdit);
    platform::LabelField(WxStaticText3, PasswordEdit);
    // The edit buffer and "Delete" take input only while they belong to a selected admin.
    EnableEditing(false);

    GrowForLongerTexts();

    SetTitle(_("Admin Editor"));
    SetIcon(wxNullIcon);
    SetSize(Scaled(8), Scaled(8), Scaled(539), Scaled(490));
    Center();
    // The user's first key belongs to the list: nothing else takes input before an admin is chosen.
    AdminList->SetFocus();
}

// Larger text than the toolkit's standard scales the whole layout, as a denser screen does, so that
// as much shows as with standard text and nothing is cut; but never beyond the screen, where the
// controls make room for their text within the window instead (FitText).
double Vorn_Admin_EditorFrm::LayoutScale() const
{
    const double text = platform::TextScale(this);
    return std::max(1.0, std::min(text, ScreenRoom()));
}

// The most the layout may grow: the whole window stays on the screen.
double Vorn_Admin_EditorFrm::ScreenRoom() const
{
    const wxRect screen = wxDisplay(this).GetClientArea();
    const wxSize window = FromDIP(wxSize(539, 490));
    return std::min(static_cast<double>(screen.width) / window.x,
                    static_cast<double>(screen.height) / window.y);
}

// The layout was made for the English texts, which it fits at any size of text. A translation's
// longer texts grow the whole layout as larger text does, so that they fit as the English ones do:
// the window keeps its proportions, and as much shows in it.
void Vorn_Admin_EditorFrm::GrowForLongerTexts()
{
    if (!wxTranslations::Get() || !wxTranslations::Get()->IsLoaded(translations::kDomain))
        return;
    const double factor = std::min(TextRoomNeeded(), ScreenRoom() / layoutScale);
    if (factor <= 1)
        return;
    layoutScale *= factor;
    const auto grown = [factor](int length) { return wxRound(length * factor); };
    for (wxWindow* control : WxPanel1->GetChildren()) {
        const wxRect rect = control->GetRect();
        // A label keeps the size of its text.
        const wxSize size = dynamic_cast<wxStaticText*>(control)
                                ? rect.GetSize()
                                : wxSize(grown(rect.width), grown(rect.height));
        control->SetSize(grown(rect.x), grown(rect.y), size.x, size.y);
    }
    AdminList->SetColumnWidth(0, grown(AdminList->GetColumnWidth(0)));
    WxPanel1->SetSize(wxRect(Scaled(wxPoint(-2, 1)), Scaled(wxSize(543, 465))));
}

// How much the layout must grow for the texts to fit where the English ones do, 1 or less when
// they fit already: each label between the admin list and its field, and the row of buttons, each
// button as wide as its text needs, the laid-out gaps between them.
double Vorn_Admin_EditorFrm::TextRoomNeeded() const
{
    double factor = 0;
    const int listEnd = AdminList->GetRect().GetRight() + 1;
    for (const auto& [label, field] :
         {std::pair<const wxStaticText*, const wxTextCtrl*>{WxStaticText1, NameEdit},
          {WxStaticText2, IdEdit},
          {WxStaticText3, PasswordEdit}}) {
        const int room = field->GetPosition().x - Scaled(4) - listEnd;
        factor = std::max(factor, static_cast<double>(label->GetSize().x) / room);
    }
    // The row as wide as its texts need now, over the room it has: enough growth where the texts
    // are what is wide. Buttons wider than their texts grow with the layout too, so that growing
    // cannot make room among them; the row itself gives that up where it must (FitButtons).
    const double room = ButtonClose->GetRect().GetRight() + 1 - LeftButtons().front()->GetPosition().x;
    const double row = ButtonRowNeeded(1) / room;
    return std::max(factor, row);
}

// How wide the row of buttons is with the layout grown by `factor` and each button as wide as its
// text needs.
double Vorn_Admin_EditorFrm::ButtonRowNeeded(double factor) const
{
    double row = 0;
    int previousRight = 0;
    for (const wxButton* button : LeftButtons()) {
        const wxRect rect = button->GetRect();
        row += (previousRight ? (rect.x - previousRight) * factor : 0) +
               std::max<double>(rect.width * factor, ButtonTextRoom(button).x);
        previousRight = rect.GetRight() + 1;
    }
    return row + Scaled(6) * factor +
           std::max<double>(ButtonClose->GetSize().x * factor, ButtonTextRoom(ButtonClose).x);
}

// The buttons of the row that keep their left edges, from the left; "Close" keeps its right edge.
std::vector<wxButton*> Vorn_Admin_EditorFrm::LeftButtons() const
{
    return {ButtonAdd, ButtonDelete, ButtonWrite, ButtonHistory};
}

// The size a button needs to show its whole text.
wxSize Vorn_Admin_EditorFrm::ButtonTextRoom(const wxButton* button) const
{
    const wxSize text = button->GetTextExtent(button->GetLabelText());
    return wxSize(text.x + Scaled(20), text.y + Scaled(8));
}

int Vorn_Admin_EditorFrm::Scaled(int length) const
{
    return wxRound(FromDIP(length) * layoutScale);
}

wxPoint Vorn_Admin_EditorFrm::Scaled(const wxPoint& point) const
{
    return wxPoint(Scaled(point.x), Scaled(point.y));
}

wxSize Vorn_Admin_EditorFrm::Scaled(const wxSize& size) const
{
    return wxSize(Scaled(size.x), Scaled(size.y));
}

// The layout, scaled for larger text, fits the text it was made for. Text that still needs more
// room (a font of other proportions, or text too large for the window to grow with it on this
// screen) must not be cut or run a label into another control: a control whose text needs more
// room grows, the controls after it move along, and everything whose text fits keeps its place and
// size.
void Vorn_Admin_EditorFrm::FitText()
{
    FitFields();
    FitButtons();
    FitPermissionList();
    PlaceLabel(WxStaticText1, NameEdit);
    PlaceLabel(WxStaticText2, IdEdit);
    PlaceLabel(WxStaticText3, PasswordEdit);
}

// The fields grow in height to hold a line of their text within their frames; those below move
// down by as much, and the permission list gives up that much height, keeping its bottom.
void Vorn_Admin_EditorFrm::FitFields()
{
    const int needed = NameEdit->GetCharHeight() + Scaled(4);
    const int height = NameEdit->GetSize().y;
    if (needed <= height)
        return;
    int y = NameEdit->GetPosition().y;
    const int gap = IdEdit->GetPosition().y - NameEdit->GetRect().GetBottom() - 1;
    for (wxTextCtrl* field : {NameEdit, IdEdit, PasswordEdit}) {
        field->SetSize(field->GetPosition().x, y, field->GetSize().x, needed);
        y += needed + gap;
    }
    const wxRect list = PermissionList->GetRect();
    const int top = list.y + 3 * (needed - height);
    PermissionList->SetSize(list.x, top, list.width, list.GetBottom() + 1 - top);
}

// A button too narrow or too low for its text grows to fit it. The buttons left of "Close" keep
// their left edges and gaps, pushed right by a grown neighbour; "Close" keeps its right edge. Where
// the window can grow no further (text larger than the screen has room for), the row gives up the
// width its buttons have beyond their texts and its gaps beyond a few pixels, each in proportion,
// so that no button runs into "Close".
void Vorn_Admin_EditorFrm::FitButtons()
{
    const std::vector<wxButton*> row = LeftButtons();
    std::vector<wxRect> placed;
    std::vector<int> textWidth;
    int right = -1; // of the previous button as placed
    int laidOutRight = -1;
    for (const wxButton* button : row) {
        const wxRect rect = button->GetRect();
        const wxSize text = ButtonTextRoom(button);
        const int x = placed.empty() ? rect.x : std::max(rect.x, right + 1 + rect.x - laidOutRight - 1);
        placed.emplace_back(x, rect.y, std::max(rect.width, text.x), std::max(rect.height, text.y));
        textWidth.push_back(text.x);
        right = placed.back().GetRight();
        laidOutRight = rect.GetRight();
    }
    const wxRect close = ButtonClose->GetRect();
    const wxSize closeSize(std::max(close.width, ButtonTextRoom(ButtonClose).x),
                           std::max(close.height, ButtonTextRoom(ButtonClose).y));
    const int closeLeft = close.GetRight() + 1 - closeSize.x;
    const int minGap = Scaled(4);
    if (const int overflow = placed.back().GetRight() + 1 + minGap - closeLeft; overflow > 0)
        GiveUpRoom(placed, textWidth, minGap, overflow);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i]->SetSize(placed[i]);
    ButtonClose->SetSize(closeLeft, close.y, closeSize.x, closeSize.y);
}

// Takes `overflow` pixels out of a row of buttons placed left to right: from each button's width
// beyond its text's and each gap's beyond `minGap`, in proportion to what each has; the first
// button keeps its left edge.
void Vorn_Admin_EditorFrm::GiveUpRoom(std::vector<wxRect>& placed, const std::vector<int>& textWidth,
                                      int minGap, int overflow)
{
    double spare = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        spare += placed[i].width - textWidth[i];
        if (i > 0)
            spare += std::max(0, placed[i].x - placed[i - 1].GetRight() - 1 - minGap);
    }
    if (spare <= 0)
        return;
    const double share = std::min(1.0, overflow / spare);
    const std::vector<wxRect> before = placed;
    int x = placed.front().x;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i > 0) {
            const int gap = before[i].x - before[i - 1].GetRight() - 1;
            x += gap - static_cast<int>(std::ceil(std::max(0, gap - minGap) * share));
        }
        const int width =
            placed[i].width - static_cast<int>(std::ceil((placed[i].width - textWidth[i]) * share));
        placed[i].x = x;
        placed[i].width = std::max(width, textWidth[i]);
        x += placed[i].width;
    }
}

// The permission list widens to the left for its longest name, as far as the admin list allows.
void Vorn_Admin_EditorFrm::FitPermissionList()
{
    int widest = 0;
    for (unsigned i = 0; i < PermissionList->GetCount(); ++i)
        widest = std::max(widest, PermissionList->GetTextExtent(PermissionList->GetString(i)).x);
    // Room for the check box, the margins and the scroll bar beside the text.
    const int needed = widest + Scaled(60);
    const wxRect rect = PermissionList->GetRect();
    if (needed <= rect.width)
        return;
    const int left = std::max(AdminList->GetRect().GetRight() + 1 + Scaled(6), rect.GetRight() + 1 - needed);
    PermissionList->SetSize(left, rect.y, rect.GetRight() + 1 - left, rect.height);
}

// A label is placed where the layout puts it; one that the current font makes wider than the room
// before its field is moved left so that it ends just before the field, and when even that room is
// too small the admin list gives up the width the label needs. A label keeps its y unless its field
// has grown, when it is centred on the field.
void Vorn_Admin_EditorFrm::PlaceLabel(wxStaticText* label, const wxTextCtrl* field)
{
    const wxRect fieldRect = field->GetRect();
    wxRect rect = label->GetRect();
    if (rect.GetRight() >= fieldRect.x)
        rect.x = fieldRect.x - Scaled(2) - rect.width;
    if (fieldRect.height > Scaled(24))
        rect.y = fieldRect.y + (fieldRect.height - rect.height) / 2;
    label->Move(rect.GetPosition());

    const int listEnd = rect.x - Scaled(2); // the first column the list may not reach
    const wxRect list = AdminList->GetRect();
    if (list.GetRight() >= listEnd) {
        AdminList->SetSize(list.x, list.y, listEnd - list.x, list.height);
        // The name column shrinks with the list, so that no sideways scroll bar appears.
        AdminList->SetColumnWidth(
            0, std::min(AdminList->GetColumnWidth(0), AdminList->GetClientSize().x - Scaled(20)));
    }
}

void Vorn_Admin_EditorFrm::FillAdminList()
{
    AdminList->ResetRows(document.Table().adminCount);
}

// A row is labelled with its admin's name, and while the name is being edited, with the text typed
// so far.
wxString Vorn_Admin_EditorFrm::RowLabel(long row) const
{
    // While a row is being deleted the list may still ask for the old last row.
    if (row < 0 || row >= document.Table().adminCount)
        return wxString();
    if (row == editedRow)
        return platform::FieldText(NameEdit);
    return StoredToDisplay(document.Table().GetText(row, TextField::Name));
}

// The three fields, the permissions and "Delete" act on the selected admin, so they take input
// exactly while one is selected.
void Vorn_Admin_EditorFrm::EnableEditing(bool enable)
{
    for (wxWindow* control : {static_cast<wxWindow*>(NameEdit), static_cast<wxWindow*>(IdEdit),
                              static_cast<wxWindow*>(PasswordEdit), static_cast<wxWindow*>(PermissionList),
                              static_cast<wxWindow*>(ButtonDelete)})
        control->Enable(enable);
}

void Vorn_Admin_EditorFrm::ShowRecord(int index)
{
    const admin::AdminTable& table = document.Table();
    NameEdit->SetValue(StoredToDisplay(table.GetText(index, TextField::Name)));
    IdEdit->SetValue(StoredToDisplay(table.GetText(index, TextField::Id)));
    PasswordEdit->SetValue(StoredToDisplay(table.GetText(index, TextField::Password)));
    for (int p = 0; p < admin::PermissionCount; ++p)
        PermissionList->Check(p, table.GetPermission(index, p));
    editedRow = index;
}

void Vorn_Admin_EditorFrm::CommitEdits(int index)
{
    SetStoredText(index, TextField::Name, NameEdit);
    SetStoredText(index, TextField::Id, IdEdit);
    SetStoredText(index, TextField::Password, PasswordEdit);
    // A check mark left as it was keeps its byte, so a value other than 0 or 1 that the server
    // wrote survives; a changed one stores 1 or 0.
    for (int p = 0; p < admin::PermissionCount; ++p) {
        const bool checked = PermissionList->IsChecked(p);
        if (checked != document.Table().GetPermission(index, p))
            document.SetPermission(index, p, checked);
    }
}

void Vorn_Admin_EditorFrm::SetStoredText(int index, TextField field, const wxTextCtrl* edit)
{
    // The field's validator lets in only storable characters, so the conversion cannot fail;
    // if it ever did, the record keeps its value rather than take a substitute.
    if (const auto bytes = DisplayToStored(platform::FieldText(edit)))
        document.SetText(index, field, *bytes);
}

long Vorn_Admin_EditorFrm::GetSelectedRow() const
{
    return AdminList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Selecting from code raises the deselection of the old row and then the selection of the new one
// before it returns, exactly as a click does.
void Vorn_Admin_EditorFrm::SelectRow(long row)
{
    AdminList->SelectRow(row);
}

// Writes the table, but never over a file the editor could not read, nor over another program's
// change without asking; a damaged file is kept beside the new one, and the user is told where.
bool Vorn_Admin_EditorFrm::SaveTable()
{
    admin::WriteOptions options;
    options.origin = admin::WriteOrigin{"admin-editor", "admin-editor", {}};
    return WriteDocument([this](const admin::WriteOptions& o) { return document.Save(o); }, options);
}

// One write through the document's rules, with the editor's answers to what stands in its way: the
// same for a Write and a restore. True when the file was written.
bool Vorn_Admin_EditorFrm::WriteDocument(
    const std::function<admin::SaveOutcome(const admin::WriteOptions&)>& write, admin::WriteOptions options)
{
    options.history = admin::HistorySetting::FromEnvironment(); // as admindb reads it
    options.wait = std::chrono::seconds(5);
    admin::SaveOutcome outcome = write(options);
    while (outcome.check.decision == admin::WriteDecision::ChangedByAnother) {
        if (!ConfirmReplacingChanges())
            return false;
        document.AgreeToReplace();
        outcome = write(options);
    }
    if (!outcome.check) {
        ShowRefusal(outcome.check);
        return false;
    }
    if (!outcome.result) {
        ShowSaveFailure(wxString::FromUTF8(admin::DescribeSaveFailure(outcome.result)));
        return false;
    }
    ShowWriteNotes(outcome.result, options.history);
    return true;
}

// Another program has changed the file since it was read (or last written here): "do not replace"
// is the default. The document has given up the writers' turn while the question is open, so that
// no other writer waits on the user, and checks the file again once it has it back.
bool Vorn_Admin_EditorFrm::ConfirmReplacingChanges()
{
    wxMessageDialog question(this,
                             wxString::Format(_("\"%s\" has been changed by another program since the editor "
                                                "read it.\n\nReplace it with the list shown here? The other "
                                                "program's changes would be lost."),
                                              admin::AdminFileName),
                             _("Admin Editor"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    // TRANSLATORS: the two answers to the question; their mnemonics differ.
    question.SetYesNoLabels(_("&Replace"), _("&Do Not Replace"));
    return question.ShowModal() == wxID_YES;
}

// Why nothing was written, when nothing was tried.
void Vorn_Admin_EditorFrm::ShowRefusal(const admin::WriteCheck& check)
{
    switch (check.decision) {
    case admin::WriteDecision::Unreadable:
        ShowSaveFailure(wxString::Format(_("The editor could not read it when it started (%s), so writing "
                                           "would replace admins it never showed."),
                                         wxString::FromUTF8(check.reason)));
        return;
    case admin::WriteDecision::Busy:
        ShowSaveFailure(_("Another program is writing it. Try again in a moment."));
        return;
    case admin::WriteDecision::NoTurn:
        // What the user can change is who they are, not the files the editor keeps beside the list.
        if (check.denied)
            ShowSaveFailure(
                wxString::Format(_("You may not write \"%s\" (%s). Start the editor as its owner or "
                                   "with sudo, or have its owner let a group you are in write it."),
                                 admin::AdminFileName, wxString::FromUTF8(check.access)));
        else
            ShowSaveFailure(wxString::Format(_("The writers' turn cannot be taken (%s)."),
                                             wxString::FromUTF8(check.reason)));
        return;
    case admin::WriteDecision::MayWrite:
    case admin::WriteDecision::ChangedByAnother: return;
    }
}

// What the user should know of a write that succeeded, in one box after it: the window stays
// silent until then, and a setting that matters only to writes is told where it took effect.
void Vorn_Admin_EditorFrm::ShowWriteNotes(const admin::SaveResult& result,
                                          const admin::HistorySetting& history)
{
    wxString notes;
    if (!result.keptCopy.empty())
        notes = wxString::Format(_("\"%s\" was damaged when the editor read it, so not everything in it "
                                   "could be shown. It has been written with the list shown here, and the "
                                   "damaged file has been kept as \"%s\"."),
                                 admin::AdminFileName,
                                 wxString::FromUTF8(admin::fs::BaseNameOf(result.keptCopy)));
    if (!history.problem.empty() && !historySettingTold) {
        historySettingTold = true;
        notes += (notes.empty() ? "" : "\n\n") +
                 // TRANSLATORS: the first %s is the variable's name, "off" its value as typed.
                 wxString::Format(wxPLURAL("%s must be \"off\" or a number of versions from 0 to %d. It is "
                                           "set to something else, so the editor keeps the last %d version "
                                           "of \"%s\", as when it is not set.",
                                           "%s must be \"off\" or a number of versions from 0 to %d. It is "
                                           "set to something else, so the editor keeps the last %d versions "
                                           "of \"%s\", as when it is not set.",
                                           history.keep),
                                  admin::HistoryVariable, admin::MaxKeptVersions, history.keep,
                                  admin::AdminFileName);
    }
    // The write stands; only its record is missing, and whoever keeps the log should know.
    if (!result.logFailure.empty())
        notes += (notes.empty() ? "" : "\n\n") +
                 wxString::Format(_("The write is not in the write log of \"%s\" (%s)."),
                                  admin::AdminFileName, wxString::FromUTF8(result.logFailure));
    if (!notes.empty())
        wxMessageBox(notes, _("Admin Editor"), wxOK | wxICON_INFORMATION, this);
}

void Vorn_Admin_EditorFrm::ShowSaveFailure(const wxString& why)
{
    wxMessageBox(wxString::Format(_("Could not write \"%s\". The file was left as it was.\n\n%s"),
                                  admin::AdminFileName, why),
                 _("Admin Editor"), wxOK | wxICON_ERROR, this);
}

void Vorn_Admin_EditorFrm::OnClose(wxCloseEvent& WXUNUSED(event))
{
    Destroy();
}

void Vorn_Admin_EditorFrm::OnClose(wxCommandEvent& WXUNUSED(event))
{
    Destroy();
}

void Vorn_Admin_EditorFrm::OnWrite(wxCommandEvent& WXUNUSED(event))
{
    const long row = GetSelectedRow();
    if (row != -1) {
        CommitEdits(row);
        AdminList->RowLabelChanged(row);
    }
    SaveTable();
}

void Vorn_Admin_EditorFrm::OnDelete(wxCommandEvent& WXUNUSED(event))
{
    const long row = GetSelectedRow();
    if (row == -1)
        return;

    editedRow = -1;
    document.Remove(row);
    deletingRow = true;
    AdminList->DeleteRow(row);
    deletingRow = false;

    if (document.Table().adminCount == 0) {
        EnableEditing(false);
        return;
    }
    SelectRow(row > 0 ? row - 1 : 0);
}

void Vorn_Admin_EditorFrm::OnAdd(wxCommandEvent& WXUNUSED(event))
{
    const auto index = document.AppendDefault();
    if (!index) {
        wxMessageBox(wxString::Format(wxPLURAL("Cannot add more than %d admin.",
                                               "Cannot add more than %d admins.", admin::MaxAdmins),
                                      admin::MaxAdmins),
                     wxString(), wxOK | wxICON_INFORMATION, this);
        return;
    }
    AdminList->AppendRow();
    SelectRow(*index);

    // Stored in the file as it is: the file reads the same whatever the editor's language.
    NameEdit->SetValue("New");
    IdEdit->SetValue(wxString());
    PasswordEdit->SetValue(wxString());
    for (int p = 0; p < admin::PermissionCount; ++p)
        PermissionList->Check(p, false);
    // The user's next keys name the new admin.
    NameEdit->SetFocus();
    NameEdit->SelectAll();
}

// The history of "admindb": its versions, who replaced each and why, and a restore of one.
void Vorn_Admin_EditorFrm::OnHistory(wxCommandEvent& WXUNUSED(event))
{
    HistoryDialog dialog(this, document.Path(), SelectedAdminName());
    if (dialog.ShowModal() == HistoryDialog::ID_BUTTONRESTORE && dialog.ChosenVersion())
        RestoreVersion(*dialog.ChosenVersion());
}

void Vorn_Admin_EditorFrm::OnNameChanged(wxCommandEvent& WXUNUSED(event))
{
    const long row = GetSelectedRow();
    if (row != -1)
        AdminList->RowLabelChanged(row);
}

void Vorn_Admin_EditorFrm::OnAdminSelected(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row < 0 || row >= document.Table().adminCount)
        return;
    ShowRecord(row);
    EnableEditing(true);
}

void Vorn_Admin_EditorFrm::OnAdminDeselected(wxListEvent& event)
{
    EnableEditing(false);
    const long row = event.GetIndex();
    if (!deletingRow && row >= 0 && row < document.Table().adminCount)
        CommitEdits(row);
    editedRow = -1;
}

void Vorn_Admin_EditorFrm::OnPermissionKey(wxKeyEvent& event)
{
    const int item = platform::FocusedItem(PermissionList);
    if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers() || item == wxNOT_FOUND) {
        event.Skip();
        return;
    }
    // Like a click on the item's box: the item becomes the selected one and its mark flips. The
    // key goes no further, so the list cannot toggle it a second time.
    PermissionList->SetSelection(item);
    PermissionList->Check(item, !PermissionList->IsChecked(item));
}

// The stored name of the selected admin as the file knows it (not as typed since), which is the name
// the write log tells of.
std::optional<std::string> Vorn_Admin_EditorFrm::SelectedAdminName() const
{
    const long row = GetSelectedRow();
    if (row < 0 || row >= document.Table().adminCount)
        return std::nullopt;
    return std::string(document.Table().GetText(static_cast<int>(row), TextField::Name));
}

// Makes the file exactly the version again, through the rules of a Write: never over a file that
// could not be read, another program's change replaced only when the user agrees, and edits not
// yet written never dropped unasked. The file it replaces is kept, so the restore can be undone.
void Vorn_Admin_EditorFrm::RestoreVersion(const admin::Version& version)
{
    // Read first: writing the edits first could let the history drop the version.
    std::vector<unsigned char> bytes;
    std::string error;
    if (!admin::ReadVersionBytes(version, bytes, error)) {
        ShowSaveFailure(wxString::Format(_("Version @%d cannot be read (%s)."), version.number,
                                         wxString::FromUTF8(admin::Visible(error))));
        return;
    }
    const long row = GetSelectedRow();
    if (row != -1) {
        CommitEdits(row);
        AdminList->RowLabelChanged(row);
    }
    if (document.Edited() && (!ConfirmWritingEditsFirst() || !SaveTable()))
        return;
    if (document.Holds(bytes)) {
        wxMessageBox(wxString::Format(_("\"%s\" already is version @%d; nothing was written."),
                                      admin::AdminFileName, version.number),
                     _("Admin Editor"), wxOK | wxICON_INFORMATION, this);
        return;
    }
    // The edit buffer belongs to a row of the list being replaced.
    if (row != -1)
        AdminList->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    admin::WriteOptions options;
    options.origin = admin::WriteOrigin{"admin-editor", "admin-editor restore", {}};
    options.restoring = &version.info;
    if (WriteDocument([this, &bytes](const admin::WriteOptions& o) { return document.SaveBytes(bytes, o); },
                      options))
        ShowRestoredList();
}

// Edits not yet written would be lost by a restore: they are written first (and so kept as a
// version of their own), or nothing happens.
bool Vorn_Admin_EditorFrm::ConfirmWritingEditsFirst()
{
    wxMessageDialog question(this,
                             _("The list has changes that have not been written to the file.\n\nWrite them "
                               "first? The restore then keeps them as a version, which can be restored "
                               "later."),
                             _("Admin Editor"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    question.SetYesNoLabels(_("&Write First"), _("&Cancel"));
    return question.ShowModal() == wxID_YES;
}

// The list is the restored file's; no admin is selected.
void Vorn_Admin_EditorFrm::ShowRestoredList()
{
    editedRow = -1;
    FillAdminList();
    EnableEditing(false);
    NameEdit->SetValue(wxString());
    IdEdit->SetValue(wxString());
    PasswordEdit->SetValue(wxString());
    for (int p = 0; p < admin::PermissionCount; ++p)
        PermissionList->Check(p, false);
    AdminList->SetFocus();
}
