// GTK: the check list's focused item from its tree view, the text's size from Pango, the tree
// view's pause between typed keys. What a screen reader is told is in accessibility_gtk.cpp.
#include "platform_controls.h"

#include <wx/checklst.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace platform {

int FocusedItem(const wxCheckListBox* list)
{
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(list->m_treeview, &path, nullptr);
    if (!path)
        return wxNOT_FOUND;
    const int item = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return item;
}

wxString FieldText(const wxTextCtrl* field)
{
    return field->GetValue();
}

double TextScale(const wxWindow* window)
{
    // GTK's own default font, where no desktop sets another, is "Sans 10" at 96 DPI: the text the
    // layout was made for. Text scaling (GDK_DPI_SCALE, or the desktop's text scaling factor) shows
    // as a higher font resolution; a high-density screen does not, as GTK counts in logical pixels.
    constexpr double standardPixels = 10.0 * 96 / 72;
    PangoContext* context = gtk_widget_get_pango_context(window->GetHandle());
    const PangoFontDescription* font = pango_context_get_font_description(context);
    double resolution = pango_cairo_context_get_resolution(context);
    if (resolution <= 0)
        resolution = 96;
    const double size = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
    const double pixels = pango_font_description_get_size_is_absolute(font) ? size : size * resolution / 72;
    return std::max(1.0, pixels / standardPixels);
}

std::chrono::milliseconds TypeAheadPause()
{
    // GTK's own list, the tree view, ends its search by typing 5 seconds after the last key (a
    // constant of GTK's, with no setting); wxWidgets' generic list, used on GTK, ends it after half
    // a second, too soon for a name typed at an ordinary pace.
    return std::chrono::milliseconds(5000);
}

} // namespace platform
