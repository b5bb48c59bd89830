// GTK: the check list's focused item from its tree view, labels tied to fields through GTK's
// mnemonic widget, ATK objects for wxWidgets' generic list control, which GTK alone shows to a
// screen reader as an empty panel, and for the check list, whose tree view shows each item as two
// unnamed cells; the text's size from Pango.
#include "platform_controls.h"

#include <wx/checklst.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <vector>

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

std::optional<std::chrono::milliseconds> TypeAheadPause()
{
    // GTK's own list, the tree view, ends its search by typing 5 seconds after the last key (a
    // constant of GTK's, with no setting); wxWidgets' generic list, used on GTK, ends it after half
    // a second, too soon for a name typed at an ordinary pace.
    return std::chrono::milliseconds(5000);
}

namespace {

// Drops the relations of this type that the object has, and their reverse ones.
void DropRelations(AtkObject* object, AtkRelationType type, AtkRelationType reverse)
{
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, type)) {
        GPtrArray* targets = atk_relation_get_target(relation);
        std::vector<AtkObject*> old;
        for (guint i = 0; i < targets->len; ++i)
            old.push_back(ATK_OBJECT(g_ptr_array_index(targets, i)));
        for (AtkObject* target : old) {
            atk_object_remove_relationship(object, type, target);
            atk_object_remove_relationship(target, reverse, object);
        }
    }
    g_object_unref(relations);
}

} // namespace

void LabelField(wxStaticText* label, wxWindow* field)
{
    // wxWidgets ties a label to whatever control is created after it, and the window's creation
    // order would tie "password" to "Add"; GTK keeps a label's first relation even when its
    // mnemonic widget changes. So the relations are replaced explicitly, and the field is named
    // too, for readers that do not follow relations.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), field->GetHandle());
    AtkObject* labelObject = gtk_widget_get_accessible(label->GetHandle());
    AtkObject* fieldObject = gtk_widget_get_accessible(field->GetHandle());
    DropRelations(labelObject, ATK_RELATION_LABEL_FOR, ATK_RELATION_LABELLED_BY);
    DropRelations(fieldObject, ATK_RELATION_LABELLED_BY, ATK_RELATION_LABEL_FOR);
    atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
    atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
    atk_object_set_name(fieldObject, label->GetLabelText().utf8_str());
}

} // namespace platform

namespace {

class GtkListAccessibility;

// ---- One row: a list item named by its label -----------------------------------------------

struct AdminRowAccessible {
    AtkObject parent;
    GtkListAccessibility* owner; // null once the row or the list is gone
    long row;
};
struct AdminRowAccessibleClass {
    AtkObjectClass parent_class;
};

// ---- The list: the rows as children, and the selection -------------------------------------

struct AdminListAccessible {
    GtkWidgetAccessible parent;
    GtkListAccessibility* owner; // null once the list is gone
};
struct AdminListAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

void admin_row_component_init(AtkComponentIface* iface);
void admin_list_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(AdminRowAccessible, admin_row_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, admin_row_component_init))
G_DEFINE_TYPE_WITH_CODE(AdminListAccessible, admin_list_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, admin_list_selection_init))

AdminRowAccessible* AsRow(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, admin_row_accessible_get_type(), AdminRowAccessible);
}
AdminListAccessible* AsList(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, admin_list_accessible_get_type(), AdminListAccessible);
}

class GtkListAccessibility : public platform::ListAccessibility {
  public:
    GtkListAccessibility(wxListCtrl* list, const wxString& name);
    ~GtkListAccessibility() override;

    void RowsReset() override;
    void RowAppended(long row) override;
    void RowLabelChanged(long row) override;
    void RowDeleted(long row) override;

    AtkObject* Accessible() const { return accessible_; }
    const char* Name() const { return name_.data(); }
    long RowCount() const { return static_cast<long>(rows_.size()); }
    AtkObject* RefRow(long row);
    std::string RowName(long row) const;
    bool RowSelected(long row) const;
    bool RowFocused(long row) const;
    bool RowShowing(long row) const;
    wxRect RowScreenRect(long row) const;
    wxPoint WindowOrigin() const;
    long SelectedRow() const;
    void Select(long row, bool selected);

  private:
    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void OnFocused(wxListEvent& event);
    void DropRows();

    wxListCtrl* list_;
    wxWindow* rowsWindow_; // the child that draws the rows and takes the keyboard focus
    GtkWidget* widget_;
    AtkObject* accessible_ = nullptr;
    std::string name_;
    std::vector<AtkObject*> rows_; // null until a reader asks for the row
};

// ---- Row callbacks ---------------------------------------------------------------------------

const gchar* RowGetName(AtkObject* object)
{
    AdminRowAccessible* row = AsRow(object);
    if (!row->owner)
        return "";
    // ATK hands out the name without a copy; the object keeps the latest one alive.
    const std::string name = row->owner->RowName(row->row);
    g_object_set_data_full(G_OBJECT(object), "admin-row-name", g_strdup(name.c_str()), g_free);
    return static_cast<const gchar*>(g_object_get_data(G_OBJECT(object), "admin-row-name"));
}

AtkObject* RowGetParent(AtkObject* object)
{
    AdminRowAccessible* row = AsRow(object);
    return row->owner ? row->owner->Accessible() : nullptr;
}

gint RowGetIndexInParent(AtkObject* object)
{
    AdminRowAccessible* row = AsRow(object);
    return row->owner ? static_cast<gint>(row->row) : -1;
}

AtkStateSet* RowRefStateSet(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    AdminRowAccessible* row = AsRow(object);
    if (!row->owner) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE,
                                     ATK_STATE_SELECTABLE, ATK_STATE_FOCUSABLE})
        atk_state_set_add_state(states, state);
    if (row->owner->RowShowing(row->row))
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    if (row->owner->RowSelected(row->row))
        atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (row->owner->RowFocused(row->row))
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    return states;
}

void RowGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    AdminRowAccessible* row = AsRow(component);
    *x = *y = *width = *height = 0;
    if (!row->owner)
        return;
    wxRect rect = row->owner->RowScreenRect(row->row);
    if (coords == ATK_XY_WINDOW)
        rect.Offset(-row->owner->WindowOrigin());
    else if (coords == ATK_XY_PARENT) {
        gint px = 0, py = 0, pw = 0, ph = 0;
        atk_component_get_extents(ATK_COMPONENT(row->owner->Accessible()), &px, &py, &pw, &ph, ATK_XY_SCREEN);
        rect.Offset(-px, -py);
    }
    *x = rect.x;
    *y = rect.y;
    *width = rect.width;
    *height = rect.height;
}

void admin_row_component_init(AtkComponentIface* iface)
{
    iface->get_extents = RowGetExtents;
}

void admin_row_accessible_class_init(AdminRowAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = RowGetName;
    atk->get_parent = RowGetParent;
    atk->get_index_in_parent = RowGetIndexInParent;
    atk->ref_state_set = RowRefStateSet;
}

void admin_row_accessible_init(AdminRowAccessible* row)
{
    row->owner = nullptr;
    row->row = -1;
    ATK_OBJECT(row)->role = ATK_ROLE_LIST_ITEM;
}

// ---- List callbacks --------------------------------------------------------------------------

const gchar* ListGetName(AtkObject* object)
{
    AdminListAccessible* list = AsList(object);
    return list->owner ? list->owner->Name() : "";
}

gint ListGetNChildren(AtkObject* object)
{
    AdminListAccessible* list = AsList(object);
    return list->owner ? static_cast<gint>(list->owner->RowCount()) : 0;
}

AtkObject* ListRefChild(AtkObject* object, gint index)
{
    AdminListAccessible* list = AsList(object);
    return list->owner ? list->owner->RefRow(index) : nullptr;
}

void ListInitialize(AtkObject* object, gpointer data)
{
    ATK_OBJECT_CLASS(admin_list_accessible_parent_class)->initialize(object, data);
    object->role = ATK_ROLE_LIST;
}

gboolean ListAddSelection(AtkSelection* selection, gint index)
{
    AdminListAccessible* list = AsList(selection);
    if (!list->owner || index < 0 || index >= list->owner->RowCount())
        return FALSE;
    list->owner->Select(index, true);
    return TRUE;
}

gboolean ListClearSelection(AtkSelection* selection)
{
    AdminListAccessible* list = AsList(selection);
    if (!list->owner)
        return FALSE;
    if (const long row = list->owner->SelectedRow(); row != -1)
        list->owner->Select(row, false);
    return TRUE;
}

AtkObject* ListRefSelection(AtkSelection* selection, gint i)
{
    AdminListAccessible* list = AsList(selection);
    if (!list->owner || i != 0)
        return nullptr;
    const long row = list->owner->SelectedRow();
    return row == -1 ? nullptr : list->owner->RefRow(row);
}

gint ListGetSelectionCount(AtkSelection* selection)
{
    AdminListAccessible* list = AsList(selection);
    return list->owner && list->owner->SelectedRow() != -1 ? 1 : 0;
}

gboolean ListIsChildSelected(AtkSelection* selection, gint index)
{
    AdminListAccessible* list = AsList(selection);
    return list->owner && list->owner->RowSelected(index);
}

gboolean ListRemoveSelection(AtkSelection* selection, gint i)
{
    return i == 0 && ListClearSelection(selection);
}

void admin_list_selection_init(AtkSelectionIface* iface)
{
    iface->add_selection = ListAddSelection;
    iface->clear_selection = ListClearSelection;
    iface->ref_selection = ListRefSelection;
    iface->get_selection_count = ListGetSelectionCount;
    iface->is_child_selected = ListIsChildSelected;
    iface->remove_selection = ListRemoveSelection;
}

void admin_list_accessible_class_init(AdminListAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = ListInitialize;
    atk->get_name = ListGetName;
    atk->get_n_children = ListGetNChildren;
    atk->ref_child = ListRefChild;
}

void admin_list_accessible_init(AdminListAccessible* list)
{
    list->owner = nullptr;
}

// ---- Handing our object to GTK -----------------------------------------------------------------

// GTK makes one accessible per widget from the widget's class, and the widgets given objects of
// ours are of classes that other windows share (the toolkit's generic window, GTK's tree view).
// Each such class hook is wrapped once: it answers with our object for a widget marked as ours and
// asks the original hook for all others.
GQuark OwnerQuark()
{
    static const GQuark quark = g_quark_from_static_string("admin-list-accessibility");
    return quark;
}

std::map<GType, AtkObject* (*)(GtkWidget*)>& OriginalHooks()
{
    static std::map<GType, AtkObject* (*)(GtkWidget*)> hooks;
    return hooks;
}

AtkObject* GetAccessibleHook(GtkWidget* widget)
{
    if (auto* ours = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), OwnerQuark())))
        return ours;
    for (GType type = G_OBJECT_TYPE(widget); type; type = g_type_parent(type)) {
        const auto it = OriginalHooks().find(type);
        if (it != OriginalHooks().end())
            return it->second(widget);
    }
    return nullptr;
}

void InstallHook(GtkWidget* widget)
{
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
    if (klass->get_accessible == GetAccessibleHook)
        return;
    OriginalHooks()[G_OBJECT_TYPE(widget)] = klass->get_accessible;
    klass->get_accessible = GetAccessibleHook;
}

// The generic list draws its rows in a child window of its own, which takes the keyboard focus.
wxWindow* RowsWindow(wxListCtrl* list)
{
    for (wxWindow* child : list->GetChildren()) {
        if (child->AcceptsFocus())
            return child;
    }
    return list;
}

// ---- GtkListAccessibility ----------------------------------------------------------------------

GtkListAccessibility::GtkListAccessibility(wxListCtrl* list, const wxString& name)
    : list_(list), rowsWindow_(RowsWindow(list)), widget_(rowsWindow_->GetHandle()),
      name_(name.utf8_str().data())
{
    accessible_ = ATK_OBJECT(g_object_new(admin_list_accessible_get_type(), "widget", widget_, nullptr));
    AsList(accessible_)->owner = this;
    atk_object_initialize(accessible_, widget_);
    g_object_set_qdata(G_OBJECT(widget_), OwnerQuark(), accessible_);
    InstallHook(widget_);

    rows_.assign(static_cast<std::size_t>(list_->GetItemCount()), nullptr);
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &GtkListAccessibility::OnSelected, this);
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &GtkListAccessibility::OnDeselected, this);
    list_->Bind(wxEVT_LIST_ITEM_FOCUSED, &GtkListAccessibility::OnFocused, this);
}

GtkListAccessibility::~GtkListAccessibility()
{
    list_->Unbind(wxEVT_LIST_ITEM_SELECTED, &GtkListAccessibility::OnSelected, this);
    list_->Unbind(wxEVT_LIST_ITEM_DESELECTED, &GtkListAccessibility::OnDeselected, this);
    list_->Unbind(wxEVT_LIST_ITEM_FOCUSED, &GtkListAccessibility::OnFocused, this);
    g_object_set_qdata(G_OBJECT(widget_), OwnerQuark(), nullptr);
    DropRows();
    // A reader may still hold the object; it answers as an empty list from now on.
    AsList(accessible_)->owner = nullptr;
    g_object_unref(accessible_);
}

void GtkListAccessibility::DropRows()
{
    for (AtkObject* row : rows_) {
        if (row) {
            AsRow(row)->owner = nullptr;
            atk_object_notify_state_change(row, ATK_STATE_DEFUNCT, TRUE);
            g_object_unref(row);
        }
    }
    rows_.clear();
}

void GtkListAccessibility::RowsReset()
{
    for (long i = RowCount() - 1; i >= 0; --i)
        g_signal_emit_by_name(accessible_, "children-changed::remove", static_cast<gint>(i),
                              rows_[static_cast<std::size_t>(i)]);
    DropRows();
    rows_.assign(static_cast<std::size_t>(list_->GetItemCount()), nullptr);
    // One notice for the whole new content rather than one per row.
    g_signal_emit_by_name(accessible_, "visible-data-changed");
}

void GtkListAccessibility::RowAppended(long row)
{
    rows_.insert(rows_.begin() + row, nullptr);
    for (long i = row + 1; i < RowCount(); ++i) {
        if (AtkObject* later = rows_[static_cast<std::size_t>(i)])
            AsRow(later)->row = i;
    }
    AtkObject* added = RefRow(row);
    g_signal_emit_by_name(accessible_, "children-changed::add", static_cast<gint>(row), added);
    g_object_unref(added);
}

void GtkListAccessibility::RowLabelChanged(long row)
{
    if (row < 0 || row >= RowCount())
        return;
    if (AtkObject* object = rows_[static_cast<std::size_t>(row)])
        g_object_notify(G_OBJECT(object), "accessible-name");
}

void GtkListAccessibility::RowDeleted(long row)
{
    if (row < 0 || row >= RowCount())
        return;
    AtkObject* removed = rows_[static_cast<std::size_t>(row)];
    rows_.erase(rows_.begin() + row);
    for (long i = row; i < RowCount(); ++i) {
        if (AtkObject* later = rows_[static_cast<std::size_t>(i)])
            AsRow(later)->row = i;
    }
    g_signal_emit_by_name(accessible_, "children-changed::remove", static_cast<gint>(row), removed);
    if (removed) {
        AsRow(removed)->owner = nullptr;
        atk_object_notify_state_change(removed, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(removed);
    }
}

AtkObject* GtkListAccessibility::RefRow(long row)
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    AtkObject*& object = rows_[static_cast<std::size_t>(row)];
    if (!object) {
        object = ATK_OBJECT(g_object_new(admin_row_accessible_get_type(), nullptr));
        AsRow(object)->owner = this;
        AsRow(object)->row = row;
        atk_object_set_parent(object, accessible_);
    }
    return ATK_OBJECT(g_object_ref(object));
}

std::string GtkListAccessibility::RowName(long row) const
{
    if (row < 0 || row >= list_->GetItemCount())
        return std::string();
    return std::string(list_->GetItemText(row).utf8_str().data());
}

bool GtkListAccessibility::RowSelected(long row) const
{
    return row >= 0 && row < list_->GetItemCount() && list_->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

bool GtkListAccessibility::RowFocused(long row) const
{
    return row >= 0 && row < list_->GetItemCount() && rowsWindow_->HasFocus() &&
           list_->GetItemState(row, wxLIST_STATE_FOCUSED) != 0;
}

bool GtkListAccessibility::RowShowing(long row) const
{
    wxRect rect;
    if (row < 0 || row >= list_->GetItemCount() || !list_->GetItemRect(row, rect))
        return false;
    return list_->IsShownOnScreen() && wxRect(list_->GetClientSize()).Intersects(rect);
}

wxRect GtkListAccessibility::RowScreenRect(long row) const
{
    wxRect rect;
    if (row < 0 || row >= list_->GetItemCount() || !list_->GetItemRect(row, rect))
        return wxRect();
    // Item rectangles are in the list's client coordinates.
    rect.SetPosition(list_->ClientToScreen(rect.GetPosition()));
    return rect;
}

wxPoint GtkListAccessibility::WindowOrigin() const
{
    const wxWindow* top = wxGetTopLevelParent(list_);
    return top ? top->ClientToScreen(wxPoint(0, 0)) : wxPoint(0, 0);
}

long GtkListAccessibility::SelectedRow() const
{
    return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// A reader's selection is a selection from code, with the same notices as a user's.
void GtkListAccessibility::Select(long row, bool selected)
{
    if (selected) {
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        list_->EnsureVisible(row);
    } else {
        list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
}

void GtkListAccessibility::OnSelected(wxListEvent& event)
{
    event.Skip();
    if (AtkObject* row = RefRow(event.GetIndex())) {
        atk_object_notify_state_change(row, ATK_STATE_SELECTED, TRUE);
        g_object_unref(row);
    }
    g_signal_emit_by_name(accessible_, "selection-changed");
}

void GtkListAccessibility::OnDeselected(wxListEvent& event)
{
    event.Skip();
    const long index = event.GetIndex();
    if (index >= 0 && index < RowCount()) {
        if (AtkObject* row = rows_[static_cast<std::size_t>(index)])
            atk_object_notify_state_change(row, ATK_STATE_SELECTED, FALSE);
    }
    g_signal_emit_by_name(accessible_, "selection-changed");
}

void GtkListAccessibility::OnFocused(wxListEvent& event)
{
    event.Skip();
    if (!rowsWindow_->HasFocus())
        return;
    if (AtkObject* row = RefRow(event.GetIndex())) {
        g_signal_emit_by_name(accessible_, "active-descendant-changed", row);
        atk_object_notify_state_change(row, ATK_STATE_FOCUSED, TRUE);
        g_object_unref(row);
    }
}

// ---- The check list: one check box per item ----------------------------------------------------

class GtkCheckListAccessibility;

struct CheckItemAccessible {
    AtkObject parent;
    GtkCheckListAccessibility* owner; // null once the item or the list is gone
    int item;
};
struct CheckItemAccessibleClass {
    AtkObjectClass parent_class;
};

// A tree view accessible underneath, as GTK's tree view keeps its own accessible informed of every
// change and takes whatever object answers for it to be one; only what a reader asks is ours.
struct CheckListAccessible {
    GtkTreeViewAccessible parent;
    GtkCheckListAccessibility* owner; // null once the list is gone
};
struct CheckListAccessibleClass {
    GtkTreeViewAccessibleClass parent_class;
};

void check_item_component_init(AtkComponentIface* iface);
void check_list_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(CheckItemAccessible, check_item_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, check_item_component_init))
G_DEFINE_TYPE_WITH_CODE(CheckListAccessible, check_list_accessible, GTK_TYPE_TREE_VIEW_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, check_list_selection_init))

CheckItemAccessible* AsItem(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, check_item_accessible_get_type(), CheckItemAccessible);
}
CheckListAccessible* AsCheckList(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, check_list_accessible_get_type(), CheckListAccessible);
}

// The items follow the list's model, so that a check mark set from code is announced as one set by
// the user is.
class GtkCheckListAccessibility : public platform::CheckListAccessibility {
  public:
    GtkCheckListAccessibility(wxCheckListBox* list, const wxString& name);
    ~GtkCheckListAccessibility() override;

    AtkObject* Accessible() const { return accessible_; }
    const char* Name() const { return name_.data(); }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    AtkObject* RefItem(int item);
    std::string ItemName(int item) const;
    bool Checked(int item) const;
    bool Selected(int item) const;
    bool Focused(int item) const;
    bool Enabled() const { return list_->IsEnabled(); }
    bool Showing(int item) const;
    GdkRectangle ItemScreenRect(int item) const;
    int SelectedItem() const;
    void Select(int item, bool selected);

  private:
    static void OnRowInserted(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
    static void OnRowDeleted(GtkTreeModel* model, GtkTreePath* path, gpointer self);
    static void OnRowChanged(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
    static void OnCursorChanged(GtkTreeView* view, gpointer self);
    static void OnSelectionChanged(GtkTreeSelection* selection, gpointer self);
    bool ValidItem(int item) const { return item >= 0 && item < ItemCount(); }
    GtkTreePath* PathOf(int item) const { return gtk_tree_path_new_from_indices(item, -1); }

    wxCheckListBox* list_;
    GtkTreeView* view_;
    GtkTreeModel* model_;
    AtkObject* accessible_ = nullptr;
    std::string name_;
    std::vector<AtkObject*> items_; // null until a reader asks for the item
    std::vector<bool> checked_;     // as last announced
    int focused_ = -1;              // the item last announced as focused
};

// ---- Item callbacks ------------------------------------------------------------------------------

const gchar* ItemGetName(AtkObject* object)
{
    CheckItemAccessible* item = AsItem(object);
    if (!item->owner)
        return "";
    const std::string name = item->owner->ItemName(item->item);
    g_object_set_data_full(G_OBJECT(object), "check-item-name", g_strdup(name.c_str()), g_free);
    return static_cast<const gchar*>(g_object_get_data(G_OBJECT(object), "check-item-name"));
}

AtkObject* ItemGetParent(AtkObject* object)
{
    CheckItemAccessible* item = AsItem(object);
    return item->owner ? item->owner->Accessible() : nullptr;
}

gint ItemGetIndexInParent(AtkObject* object)
{
    CheckItemAccessible* item = AsItem(object);
    return item->owner ? item->item : -1;
}

AtkStateSet* ItemRefStateSet(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    CheckItemAccessible* item = AsItem(object);
    if (!item->owner) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    GtkCheckListAccessibility* owner = item->owner;
    for (const AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_CHECKABLE, ATK_STATE_SELECTABLE})
        atk_state_set_add_state(states, state);
    // The list takes no input while no admin is selected, and says so through its items too.
    if (owner->Enabled()) {
        for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_FOCUSABLE})
            atk_state_set_add_state(states, state);
    }
    if (owner->Checked(item->item))
        atk_state_set_add_state(states, ATK_STATE_CHECKED);
    if (owner->Showing(item->item))
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    if (owner->Selected(item->item))
        atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (owner->Focused(item->item))
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    return states;
}

void ItemGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    CheckItemAccessible* item = AsItem(component);
    *x = *y = *width = *height = 0;
    if (!item->owner)
        return;
    GdkRectangle rect = item->owner->ItemScreenRect(item->item);
    if (coords != ATK_XY_SCREEN) {
        AtkObject* relative = item->owner->Accessible();
        if (coords == ATK_XY_WINDOW) {
            while (AtkObject* parent = atk_object_get_parent(relative)) {
                if (atk_object_get_role(parent) == ATK_ROLE_APPLICATION)
                    break;
                relative = parent;
            }
        }
        gint rx = 0, ry = 0, rw = 0, rh = 0;
        atk_component_get_extents(ATK_COMPONENT(relative), &rx, &ry, &rw, &rh, ATK_XY_SCREEN);
        rect.x -= rx;
        rect.y -= ry;
    }
    *x = rect.x;
    *y = rect.y;
    *width = rect.width;
    *height = rect.height;
}

void check_item_component_init(AtkComponentIface* iface)
{
    iface->get_extents = ItemGetExtents;
}

void check_item_accessible_class_init(CheckItemAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = ItemGetName;
    atk->get_parent = ItemGetParent;
    atk->get_index_in_parent = ItemGetIndexInParent;
    atk->ref_state_set = ItemRefStateSet;
}

void check_item_accessible_init(CheckItemAccessible* item)
{
    item->owner = nullptr;
    item->item = -1;
    ATK_OBJECT(item)->role = ATK_ROLE_CHECK_BOX;
}

// ---- Check list callbacks ------------------------------------------------------------------------

const gchar* CheckListGetName(AtkObject* object)
{
    CheckListAccessible* list = AsCheckList(object);
    return list->owner ? list->owner->Name() : "";
}

gint CheckListGetNChildren(AtkObject* object)
{
    CheckListAccessible* list = AsCheckList(object);
    return list->owner ? list->owner->ItemCount() : 0;
}

AtkObject* CheckListRefChild(AtkObject* object, gint index)
{
    CheckListAccessible* list = AsCheckList(object);
    return list->owner ? list->owner->RefItem(index) : nullptr;
}

void CheckListInitialize(AtkObject* object, gpointer data)
{
    ATK_OBJECT_CLASS(check_list_accessible_parent_class)->initialize(object, data);
    object->role = ATK_ROLE_LIST;
}

gboolean CheckListAddSelection(AtkSelection* selection, gint index)
{
    CheckListAccessible* list = AsCheckList(selection);
    if (!list->owner || index < 0 || index >= list->owner->ItemCount())
        return FALSE;
    list->owner->Select(index, true);
    return TRUE;
}

gboolean CheckListClearSelection(AtkSelection* selection)
{
    CheckListAccessible* list = AsCheckList(selection);
    if (!list->owner)
        return FALSE;
    if (const int item = list->owner->SelectedItem(); item != -1)
        list->owner->Select(item, false);
    return TRUE;
}

AtkObject* CheckListRefSelection(AtkSelection* selection, gint i)
{
    CheckListAccessible* list = AsCheckList(selection);
    if (!list->owner || i != 0)
        return nullptr;
    const int item = list->owner->SelectedItem();
    return item == -1 ? nullptr : list->owner->RefItem(item);
}

gint CheckListGetSelectionCount(AtkSelection* selection)
{
    CheckListAccessible* list = AsCheckList(selection);
    return list->owner && list->owner->SelectedItem() != -1 ? 1 : 0;
}

gboolean CheckListIsChildSelected(AtkSelection* selection, gint index)
{
    CheckListAccessible* list = AsCheckList(selection);
    return list->owner && list->owner->Selected(index);
}

gboolean CheckListRemoveSelection(AtkSelection* selection, gint i)
{
    return i == 0 && CheckListClearSelection(selection);
}

void check_list_selection_init(AtkSelectionIface* iface)
{
    iface->add_selection = CheckListAddSelection;
    iface->clear_selection = CheckListClearSelection;
    iface->ref_selection = CheckListRefSelection;
    iface->get_selection_count = CheckListGetSelectionCount;
    iface->is_child_selected = CheckListIsChildSelected;
    iface->remove_selection = CheckListRemoveSelection;
}

void check_list_accessible_class_init(CheckListAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = CheckListInitialize;
    atk->get_name = CheckListGetName;
    atk->get_n_children = CheckListGetNChildren;
    atk->ref_child = CheckListRefChild;
}

void check_list_accessible_init(CheckListAccessible* list)
{
    list->owner = nullptr;
}

// ---- GtkCheckListAccessibility -------------------------------------------------------------------

GtkCheckListAccessibility::GtkCheckListAccessibility(wxCheckListBox* list, const wxString& name)
    : list_(list), view_(list->m_treeview), model_(gtk_tree_view_get_model(list->m_treeview)),
      name_(name.utf8_str().data())
{
    GtkWidget* widget = GTK_WIDGET(view_);
    accessible_ = ATK_OBJECT(g_object_new(check_list_accessible_get_type(), "widget", widget, nullptr));
    AsCheckList(accessible_)->owner = this;
    atk_object_initialize(accessible_, widget);
    g_object_set_qdata(G_OBJECT(widget), OwnerQuark(), accessible_);
    InstallHook(widget);

    const int count = gtk_tree_model_iter_n_children(model_, nullptr);
    items_.assign(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i)
        checked_.push_back(list_->IsChecked(static_cast<unsigned>(i)));
    g_signal_connect(model_, "row-inserted", G_CALLBACK(OnRowInserted), this);
    g_signal_connect(model_, "row-deleted", G_CALLBACK(OnRowDeleted), this);
    g_signal_connect(model_, "row-changed", G_CALLBACK(OnRowChanged), this);
    g_signal_connect(view_, "cursor-changed", G_CALLBACK(OnCursorChanged), this);
    g_signal_connect(gtk_tree_view_get_selection(view_), "changed", G_CALLBACK(OnSelectionChanged), this);
}

GtkCheckListAccessibility::~GtkCheckListAccessibility()
{
    g_signal_handlers_disconnect_by_data(model_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(view_), this);
    g_object_set_qdata(G_OBJECT(view_), OwnerQuark(), nullptr);
    for (AtkObject* item : items_) {
        if (item) {
            AsItem(item)->owner = nullptr;
            atk_object_notify_state_change(item, ATK_STATE_DEFUNCT, TRUE);
            g_object_unref(item);
        }
    }
    // A reader may still hold the object; it answers as an empty list from now on.
    AsCheckList(accessible_)->owner = nullptr;
    g_object_unref(accessible_);
}

AtkObject* GtkCheckListAccessibility::RefItem(int item)
{
    if (!ValidItem(item))
        return nullptr;
    AtkObject*& object = items_[static_cast<std::size_t>(item)];
    if (!object) {
        object = ATK_OBJECT(g_object_new(check_item_accessible_get_type(), nullptr));
        AsItem(object)->owner = this;
        AsItem(object)->item = item;
        atk_object_set_parent(object, accessible_);
    }
    return ATK_OBJECT(g_object_ref(object));
}

std::string GtkCheckListAccessibility::ItemName(int item) const
{
    if (!ValidItem(item) || static_cast<unsigned>(item) >= list_->GetCount())
        return std::string();
    return std::string(list_->GetString(static_cast<unsigned>(item)).utf8_str().data());
}

bool GtkCheckListAccessibility::Checked(int item) const
{
    return ValidItem(item) && static_cast<unsigned>(item) < list_->GetCount() &&
           list_->IsChecked(static_cast<unsigned>(item));
}

bool GtkCheckListAccessibility::Selected(int item) const
{
    if (!ValidItem(item))
        return false;
    GtkTreePath* path = PathOf(item);
    const bool selected = gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(view_), path);
    gtk_tree_path_free(path);
    return selected;
}

bool GtkCheckListAccessibility::Focused(int item) const
{
    return ValidItem(item) && gtk_widget_has_focus(GTK_WIDGET(view_)) && platform::FocusedItem(list_) == item;
}

bool GtkCheckListAccessibility::Showing(int item) const
{
    if (!ValidItem(item) || !gtk_widget_get_mapped(GTK_WIDGET(view_)))
        return false;
    GdkRectangle area, visible;
    GtkTreePath* path = PathOf(item);
    gtk_tree_view_get_background_area(view_, path, nullptr, &area);
    gtk_tree_path_free(path);
    gtk_tree_view_get_visible_rect(view_, &visible);
    // The background area is in the coordinates of the rows' window, whose top is the view's top.
    return area.height > 0 && area.y + area.height > 0 && area.y < visible.height;
}

GdkRectangle GtkCheckListAccessibility::ItemScreenRect(int item) const
{
    GdkRectangle area = {0, 0, 0, 0};
    GdkWindow* window = gtk_tree_view_get_bin_window(view_);
    if (!ValidItem(item) || !window)
        return area;
    GtkTreePath* path = PathOf(item);
    gtk_tree_view_get_background_area(view_, path, nullptr, &area);
    gtk_tree_path_free(path);
    gint x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    area.x += x;
    area.y += y;
    return area;
}

int GtkCheckListAccessibility::SelectedItem() const
{
    for (int i = 0; i < ItemCount(); ++i) {
        if (Selected(i))
            return i;
    }
    return -1;
}

void GtkCheckListAccessibility::Select(int item, bool selected)
{
    if (selected)
        list_->SetSelection(item);
    else
        list_->Deselect(item);
}

void GtkCheckListAccessibility::OnRowInserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = gtk_tree_path_get_indices(path)[0];
    if (item < 0 || item > owner->ItemCount())
        return;
    owner->items_.insert(owner->items_.begin() + item, nullptr);
    owner->checked_.insert(owner->checked_.begin() + item, false);
    for (int i = item + 1; i < owner->ItemCount(); ++i) {
        if (AtkObject* later = owner->items_[static_cast<std::size_t>(i)])
            AsItem(later)->item = i;
    }
    AtkObject* added = owner->RefItem(item);
    g_signal_emit_by_name(owner->accessible_, "children-changed::add", item, added);
    g_object_unref(added);
}

void GtkCheckListAccessibility::OnRowDeleted(GtkTreeModel*, GtkTreePath* path, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = gtk_tree_path_get_indices(path)[0];
    if (!owner->ValidItem(item))
        return;
    AtkObject* removed = owner->items_[static_cast<std::size_t>(item)];
    owner->items_.erase(owner->items_.begin() + item);
    owner->checked_.erase(owner->checked_.begin() + item);
    for (int i = item; i < owner->ItemCount(); ++i) {
        if (AtkObject* later = owner->items_[static_cast<std::size_t>(i)])
            AsItem(later)->item = i;
    }
    g_signal_emit_by_name(owner->accessible_, "children-changed::remove", item, removed);
    if (removed) {
        AsItem(removed)->owner = nullptr;
        atk_object_notify_state_change(removed, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(removed);
    }
}

void GtkCheckListAccessibility::OnRowChanged(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = gtk_tree_path_get_indices(path)[0];
    if (!owner->ValidItem(item))
        return;
    const bool checked = owner->Checked(item);
    if (checked == owner->checked_[static_cast<std::size_t>(item)])
        return;
    owner->checked_[static_cast<std::size_t>(item)] = checked;
    if (AtkObject* object = owner->RefItem(item)) {
        atk_object_notify_state_change(object, ATK_STATE_CHECKED, checked);
        g_object_unref(object);
    }
}

void GtkCheckListAccessibility::OnCursorChanged(GtkTreeView*, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = platform::FocusedItem(owner->list_);
    if (item == owner->focused_)
        return;
    if (owner->ValidItem(owner->focused_)) {
        if (AtkObject* old = owner->items_[static_cast<std::size_t>(owner->focused_)])
            atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    }
    owner->focused_ = item;
    if (!gtk_widget_has_focus(GTK_WIDGET(owner->view_)))
        return;
    if (AtkObject* object = owner->RefItem(item)) {
        g_signal_emit_by_name(owner->accessible_, "active-descendant-changed", object);
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
        g_object_unref(object);
    }
}

void GtkCheckListAccessibility::OnSelectionChanged(GtkTreeSelection*, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    g_signal_emit_by_name(owner->accessible_, "selection-changed");
}

} // namespace

std::unique_ptr<platform::ListAccessibility> platform::MakeListAccessible(wxListCtrl* list,
                                                                          const wxString& name)
{
    return std::make_unique<GtkListAccessibility>(list, name);
}

std::unique_ptr<platform::CheckListAccessibility> platform::MakeCheckListAccessible(wxCheckListBox* list,
                                                                                    const wxString& name)
{
    return std::make_unique<GtkCheckListAccessibility>(list, name);
}
