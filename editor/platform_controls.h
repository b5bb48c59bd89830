// What the window needs of its controls that wxWidgets does not offer on every toolkit: which item
// of a check list has the keyboard focus, a field that a screen reader names by its label, lists
// whose rows a screen reader can read, how large the user's text is, and how the toolkit's lists
// find a row by typing. Each toolkit has its own implementation (GTK's screen reader support in a file
// of its own).
#pragma once

#include <chrono>
#include <functional>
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

// What a reader says of a row; none: the row's label (its first column).
using RowName = std::function<wxString(long row)>;

// Null where the toolkit's list is accessible by itself.
std::unique_ptr<ListAccessibility> MakeListAccessible(wxListCtrl* list, const wxString& name,
                                                      RowName rowName = {});

// Keeps a screen reader's view of a check list up to date while it lives: the list by name, each
// item as one check box with its name and its state, and every change of state, by a click, a key
// or code.
class CheckListAccessibility {
  public:
    virtual ~CheckListAccessibility() = default;
};

// Null where the toolkit's check list is shown to a screen reader by the system itself.
std::unique_ptr<CheckListAccessibility> MakeCheckListAccessible(wxCheckListBox* list, const wxString& name);

// How much larger than the toolkit's standard text the user's text is, through a larger default
// font or text scaling: 1.8 for an 18 pt font where the standard is 10 pt, 2 for text at 200%;
// 1 when it is not larger. A high-density screen does not count: FromDIP scales for that.
double TextScale(const wxWindow* window);

// How long a pause in typing ends a search by name in the toolkit's own lists, so that the next key
// starts a new one.
std::chrono::milliseconds TypeAheadPause();

} // namespace platform
