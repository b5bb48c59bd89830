// GTK: the check list's focused item from its tree view, labels tied to fields through GTK's
// mnemonic widget, and an ATK object for wxWidgets' generic list control, which GTK alone shows to
// a screen reader as an empty panel.
#include "platform_controls.h"

#include <wx/checklst.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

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

// GTK makes one accessible per widget from the widget's class, and the rows' widget is of the
// toolkit's generic window class, shared by every window. Its class hook is wrapped once: it
// answers with our object for a widget marked as ours and asks the original hook for all others.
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
    if (auto* owner = static_cast<GtkListAccessibility*>(g_object_get_qdata(G_OBJECT(widget), OwnerQuark())))
        return owner->Accessible();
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
    g_object_set_qdata(G_OBJECT(widget_), OwnerQuark(), this);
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

} // namespace

std::unique_ptr<platform::ListAccessibility> platform::MakeListAccessible(wxListCtrl* list,
                                                                          const wxString& name)
{
    return std::make_unique<GtkListAccessibility>(list, name);
}
