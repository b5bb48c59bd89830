// Windows: the controls are the system's own, and the system's accessibility interfaces read them
// directly. Only the labels need help: a screen reader names an edit control after the static text
// just before it in the window order, and the layout creates the labels after their fields. The
// native list view finds rows by typed names itself, and text size comes from the system's fonts.
#include "platform_controls.h"

#include <wx/checklst.h>
#include <wx/listctrl.h>
#include <wx/msw/wrapwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <vector>

namespace platform {

int FocusedItem(const wxCheckListBox* list)
{
    const LRESULT item = ::SendMessage(static_cast<HWND>(list->GetHandle()), LB_GETCARETINDEX, 0, 0);
    return item == LB_ERR ? wxNOT_FOUND : static_cast<int>(item);
}

wxString FieldText(const wxTextCtrl* field)
{
    const HWND edit = static_cast<HWND>(field->GetHandle());
    std::vector<wchar_t> text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1);
    const int length = ::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
    return wxString(text.data(), static_cast<std::size_t>(length));
}

void LabelField(wxStaticText* label, wxWindow* field)
{
    // Just before the field in the window order; static texts take no focus, so the tab order
    // stays as it is.
    const HWND field_hwnd = static_cast<HWND>(field->GetHandle());
    const HWND before = ::GetWindow(field_hwnd, GW_HWNDPREV);
    ::SetWindowPos(static_cast<HWND>(label->GetHandle()), before ? before : HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

std::unique_ptr<ListAccessibility> MakeListAccessible(wxListCtrl*, const wxString&, RowName)
{
    return nullptr; // the native list view is accessible by itself
}

std::unique_ptr<CheckListAccessibility> MakeCheckListAccessible(wxCheckListBox*, const wxString&)
{
    // The system's list box shows the items by name; their check marks are drawn by wxWidgets and
    // reach no screen reader (that would take an accessibility server of our own).
    return nullptr;
}

double TextScale(const wxWindow*)
{
    // Windows' message font is 9 pt at the standard setting; "Make text bigger" and a larger font
    // chosen for messages both show in it. A higher screen density does not count: FromDIP scales
    // for that.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return 1;
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    const double standardPixels = 9.0 * dpi / 72;
    const double pixels = std::abs(metrics.lfMessageFont.lfHeight);
    return dpi > 0 && pixels > standardPixels ? pixels / standardPixels : 1;
}

std::chrono::milliseconds TypeAheadPause()
{
    // The list view's own search ends a second after the last key. Its search itself is not used:
    // it is left to each version of the common controls how it matches punctuation and letters
    // outside ASCII in either case, and a clan tag must find its admin everywhere.
    return std::chrono::milliseconds(1000);
}

} // namespace platform
