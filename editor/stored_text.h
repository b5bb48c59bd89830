// Between the window's Unicode text and the single-byte (Windows-1252) text stored in "admindb".
#pragma once

#include <wx/string.h>
#include <wx/validate.h>

#include <optional>
#include <string>
#include <string_view>

wxString StoredToDisplay(std::string_view bytes);

// Nothing when the text holds a character that cannot be stored.
std::optional<std::string> DisplayToStored(const wxString& text);

// Keeps a text control to characters that can be stored: a typed character that cannot be stored
// is refused with a bell, a paste holding one is refused whole, and any other way text arrives
// (drag and drop, input methods) has such characters taken out before anyone sees the change.
// Nothing is ever replaced by a substitute.
class StoredTextValidator : public wxValidator {
  public:
    StoredTextValidator() = default;
    StoredTextValidator(const StoredTextValidator&) = default;

    wxObject* Clone() const override { return new StoredTextValidator(*this); }
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }
    bool Validate(wxWindow*) override { return true; }

  private:
    void OnChar(wxKeyEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    void OnText(wxCommandEvent& event);

    // The text as it stood after the last change, to tell where a change took place: while a
    // change is announced, GTK has not yet moved the cursor past the inserted text.
    wxString shown_;

    wxDECLARE_EVENT_TABLE();
};
