// What the window needs of its controls that wxWidgets does not offer on every toolkit: which item
// of a check list has the keyboard focus, a field that a screen reader names by its label, and a
// list whose rows a screen reader can read. Each toolkit has its own implementation file.
#pragma once

#include <memory>

class wxCheckListBox;
class wxListCtrl;
class wxStaticText;
class wxString;
class wxTextCtrl;
class wxWindow;

namespace platform {

// The item with the keyboard focus (which Ctrl+arrows move away from the selected one), or
// wxNOT_FOUND.
int FocusedItem(const wxCheckListBox* list);

// The text the field holds, exactly: wxMSW reports a lone carriage return as a line feed, which
// would change a stored byte.
wxString FieldText(const wxTextCtrl* field);

// Ties the label to its field for assistive technology: the field takes the label's text as its
// name, and the label says which control it labels.
void LabelField(wxStaticText* label, wxWindow* field);

// Keeps a screen reader's view of a single-selection report list up to date: its rows by name,
// the selected and the focused row, and changes to them. Selection and focus changes are followed
// through the list's own notices; the owner reports changes to the rows themselves.
class ListAccessibility {
  public:
    virtual ~ListAccessibility() = default;
    virtual void RowsReset() = 0;
    virtual void RowAppended(long row) = 0;
    virtual void RowLabelChanged(long row) = 0;
    virtual void RowDeleted(long row) = 0;
};

// Null where the toolkit's list is accessible by itself.
std::unique_ptr<ListAccessibility> MakeListAccessible(wxListCtrl* list, const wxString& name);

} // namespace platform
