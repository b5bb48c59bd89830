#include "stored_text.h"

#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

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
        event.Skip();
        return;
    }
    wxString kept;
    long insertion = entry->GetInsertionPoint();
    long position = 0;
    for (const wxUniChar ch : value) {
        if (admin::CanStore(ch.GetValue()))
            kept += ch;
        else if (position < entry->GetInsertionPoint())
            --insertion;
        ++position;
    }
    wxBell();
    // ChangeValue raises no notice: the change is then passed on once, as the text now stands.
    entry->ChangeValue(kept);
    entry->SetInsertionPoint(insertion);
    event.SetString(kept);
    event.Skip();
}
