#include "stored_text.h"

#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "platform_controls.h"
#include "text_codec.h"

wxString StoredToDisplay(std::string_view bytes)
{
    return wxString(admin::DecodeToWide(bytes));
}

std::optional<std::string> DisplayToStored(const wxString& text)
{
    return admin::EncodeFromWide(text.ToStdWstring());
}

namespace {

bool AllStorable(const wxString& text)
{
    for (const wxUniChar ch : text) {
        if (!admin::CanStore(ch.GetValue()))
            return false;
    }
    return true;
}

} // namespace

wxBEGIN_EVENT_TABLE(StoredTextValidator, wxValidator)
    EVT_CHAR(StoredTextValidator::OnChar)
    EVT_TEXT_PASTE(wxID_ANY, StoredTextValidator::OnPaste)
    EVT_TEXT(wxID_ANY, StoredTextValidator::OnText)
wxEND_EVENT_TABLE()

void StoredTextValidator::OnChar(wxKeyEvent& event)
{
    const wxChar ch = event.GetUnicodeKey();
    // Control keys (editing, navigation, shortcuts) arrive here too and must pass.
    if (ch == WXK_NONE || ch < WXK_SPACE || ch == WXK_DELETE || event.HasAnyModifiers() ||
        admin::CanStore(static_cast<char32_t>(ch))) {
        event.Skip();
        return;
    }
    wxBell();
}

void StoredTextValidator::OnPaste(wxClipboardTextEvent& event)
{
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            pasted = data.GetText();
        wxTheClipboard->Close();
    }
    if (AllStorable(pasted)) {
        event.Skip();
        return;
    }
    wxBell();
}

void StoredTextValidator::OnText(wxCommandEvent& event)
{
    auto* entry = wxDynamicCast(GetWindow(), wxTextCtrl);
    const wxString value = entry ? platform::FieldText(entry) : wxString();
    if (!entry || AllStorable(value)) {
        shown_ = value;
        event.Skip();
        return;
    }
    // The change is what lies between the text before and after it that did not change; the cursor
    // belongs just after what is kept of it, where the user's next key goes.
    std::size_t same = 0;
    while (same < shown_.length() && same < value.length() && shown_[same] == value[same])
        ++same;
    std::size_t sameAfter = 0;
    while (sameAfter < shown_.length() - same && sameAfter < value.length() - same &&
           shown_[shown_.length() - 1 - sameAfter] == value[value.length() - 1 - sameAfter])
        ++sameAfter;
    const std::size_t changeEnd = value.length() - sameAfter;
    wxString kept;
    long cursor = 0;
    for (std::size_t i = 0; i < value.length(); ++i) {
        if (!admin::CanStore(value[i].GetValue()))
            continue;
        kept += value[i];
        if (i < changeEnd)
            ++cursor;
    }
    wxBell();
    shown_ = kept;
    // ChangeValue raises no notice: the change is then passed on once, as the text now stands.
    entry->ChangeValue(kept);
    entry->SetInsertionPoint(cursor);
    // GTK moves the cursor past the inserted text only once this notice has been handled.
    entry->CallAfter(
        [entry, cursor] { entry->SetInsertionPoint(std::min(cursor, entry->GetLastPosition())); });
    event.SetString(kept);
    event.Skip();
}
