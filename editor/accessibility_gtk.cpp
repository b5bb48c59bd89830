// GTK: what a screen reader is told of the window beyond what GTK tells by itself. Labels are tied
// to their fields; wxWidgets' generic list control, which GTK alone shows as an empty panel, and the
// check list, whose tree view shows each item as two unnamed cells, get ATK objects of ours: a list
// whose children are its items, each named, with its state, its place on screen and every change.
#include "platform_controls.h"

#include <wx/checklst.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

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

// The widget a reader sees as the field: a multi-line text is a text view inside a scrolled window.
GtkWidget* FieldWidget(wxWindow* field)
{
    GtkWidget* widget = field->GetHandle();
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)))
            return child;
    }
    return widget;
}

} // namespace

void LabelField(wxStaticText* label, wxWindow* field)
{
    // wxWidgets ties a label to whatever control is created after it, and the window's creation
    // order would tie "password" to "Add"; GTK keeps a label's first relation even when its
    // mnemonic widget changes. So the relations are replaced explicitly, and the field is named
    // too, for readers that do not follow relations.
    GtkWidget* fieldWidget = FieldWidget(field);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), fieldWidget);
    AtkObject* labelObject = gtk_widget_get_accessible(label->GetHandle());
    AtkObject* fieldObject = gtk_widget_get_accessible(fieldWidget);
    DropRelations(labelObject, ATK_RELATION_LABEL_FOR, ATK_RELATION_LABELLED_BY);
    DropRelations(fieldObject, ATK_RELATION_LABELLED_BY, ATK_RELATION_LABEL_FOR);
    atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
    atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
    atk_object_set_name(fieldObject, label->GetLabelText().utf8_str());
}

} // namespace platform

namespace {

// A single-selection list as a screen reader reads it: the ATK object that answers for the
// control's widget, and one child object per item, made when a reader first asks for it. Each
// control says what it knows of its items through the virtual calls; the objects and the notices
// of changes to them are kept here.
class AccessibleList {
  public:
    virtual ~AccessibleList();
    AccessibleList(const AccessibleList&) = delete;
    AccessibleList& operator=(const AccessibleList&) = delete;

    AtkObject* Accessible() const { return accessible_; }
    const char* Name() const { return name_.c_str(); }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    bool ValidItem(int item) const { return item >= 0 && item < ItemCount(); }
    bool Enabled() const { return control_->IsEnabled(); }
    AtkObject* RefItem(int item);
    // The origin of the toplevel window on screen, which ATK's window coordinates count from.
    GdkPoint WindowOrigin() const;

    virtual bool Checkable() const { return false; }
    virtual bool Checked(int /*item*/) const { return false; }
    virtual std::string ItemName(int item) const = 0;
    virtual bool Selected(int item) const = 0;
    virtual bool Focused(int item) const = 0;
    virtual bool Showing(int item) const = 0;
    virtual GdkRectangle ItemScreenRect(int item) const = 0;
    virtual int SelectedItem() const = 0; // -1 for none
    // A reader's selection is a selection from code, with the same notices as a user's.
    virtual void Select(int item, bool selected) = 0;

  protected:
    AccessibleList(wxWindow* control, const wxString& name) : control_(control), name_(name.utf8_str().data())
    {
    }

    // Hands our object for the widget to GTK. Called once the control's own members are set, as
    // GTK may ask the object about its items from here on.
    void Attach(GtkWidget* widget, GType type, int itemCount);

    // The control's changes to its items, each told to a reader.
    void ItemsReset(int itemCount);
    void ItemInserted(int item);
    void ItemRemoved(int item);
    void ItemNameChanged(int item);
    // The item's object if a reader has asked for it already, else null.
    AtkObject* ExistingItem(int item) const;
    // Tells of a change of state, making the item's object if there is none yet.
    void AnnounceState(int item, AtkStateType state, bool on);
    void AnnounceFocus(int item);
    void AnnounceSelectionChanged();

  private:
    void Renumber(int from);
    void DropItems();

    wxWindow* control_;
    std::string name_;
    GtkWidget* widget_ = nullptr;
    AtkObject* accessible_ = nullptr;
    std::vector<AtkObject*> items_; // null until a reader asks for the item
};

// ---- One item: answers from its list, or as defunct once the item or the list is gone ----------

struct AdminItemAccessible {
    AtkObject parent;
    AccessibleList* owner; // null once the item or the list is gone
    int item;
};
struct AdminItemAccessibleClass {
    AtkObjectClass parent_class;
};

void admin_item_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(AdminItemAccessible, admin_item_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, admin_item_component_init))

AdminItemAccessible* AsItem(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, admin_item_accessible_get_type(), AdminItemAccessible);
}

const gchar* ItemGetName(AtkObject* object)
{
    AdminItemAccessible* item = AsItem(object);
    if (!item->owner)
        return "";
    // ATK hands out the name without a copy; the object keeps the latest one alive.
    const std::string name = item->owner->ItemName(item->item);
    g_object_set_data_full(G_OBJECT(object), "admin-item-name", g_strdup(name.c_str()), g_free);
    return static_cast<const gchar*>(g_object_get_data(G_OBJECT(object), "admin-item-name"));
}

AtkObject* ItemGetParent(AtkObject* object)
{
    AdminItemAccessible* item = AsItem(object);
    return item->owner ? item->owner->Accessible() : nullptr;
}

gint ItemGetIndexInParent(AtkObject* object)
{
    AdminItemAccessible* item = AsItem(object);
    return item->owner ? item->item : -1;
}

AtkStateSet* ItemRefStateSet(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    AdminItemAccessible* item = AsItem(object);
    if (!item->owner) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    const AccessibleList* owner = item->owner;
    for (const AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_SELECTABLE})
        atk_state_set_add_state(states, state);
    // A list that takes no input (the permissions while no admin is selected) says so through its
    // items too.
    if (owner->Enabled()) {
        for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_FOCUSABLE})
            atk_state_set_add_state(states, state);
    }
    if (owner->Checkable())
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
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
    AdminItemAccessible* item = AsItem(component);
    *x = *y = *width = *height = 0;
    if (!item->owner)
        return;
    GdkRectangle rect = item->owner->ItemScreenRect(item->item);
    if (coords == ATK_XY_WINDOW) {
        const GdkPoint origin = item->owner->WindowOrigin();
        rect.x -= origin.x;
        rect.y -= origin.y;
    } else if (coords == ATK_XY_PARENT) {
        gint px = 0, py = 0, pw = 0, ph = 0;
        atk_component_get_extents(ATK_COMPONENT(item->owner->Accessible()), &px, &py, &pw, &ph,
                                  ATK_XY_SCREEN);
        rect.x -= px;
        rect.y -= py;
    }
    *x = rect.x;
    *y = rect.y;
    *width = rect.width;
    *height = rect.height;
}

void admin_item_component_init(AtkComponentIface* iface)
{
    iface->get_extents = ItemGetExtents;
}

void admin_item_accessible_class_init(AdminItemAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = ItemGetName;
    atk->get_parent = ItemGetParent;
    atk->get_index_in_parent = ItemGetIndexInParent;
    atk->ref_state_set = ItemRefStateSet;
}

void admin_item_accessible_init(AdminItemAccessible* item)
{
    item->owner = nullptr;
    item->item = -1;
}

// ---- The list: the items as children, and the selection -----------------------------------------

// GTK takes the object that answers for a widget to be of the class it would make for it: a plain
// widget's for the generic list's rows window, a tree view's for the check list, as the tree view
// keeps its own accessible informed of every change. So there are two classes with the same
// answers, each finding its list through ListQuark.
GQuark ListQuark()
{
    static const GQuark quark = g_quark_from_static_string("admin-accessible-list");
    return quark;
}

// Null once the list is gone: a reader may still hold the object, which answers as an empty list.
AccessibleList* ListOf(gpointer object)
{
    return static_cast<AccessibleList*>(g_object_get_qdata(G_OBJECT(object), ListQuark()));
}

const gchar* ListGetName(AtkObject* object)
{
    AccessibleList* list = ListOf(object);
    return list ? list->Name() : "";
}

gint ListGetNChildren(AtkObject* object)
{
    AccessibleList* list = ListOf(object);
    return list ? list->ItemCount() : 0;
}

AtkObject* ListRefChild(AtkObject* object, gint index)
{
    AccessibleList* list = ListOf(object);
    return list ? list->RefItem(index) : nullptr;
}

void ListInitialize(AtkObject* object, gpointer data)
{
    ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->initialize(object, data);
    object->role = ATK_ROLE_LIST;
}

gboolean ListAddSelection(AtkSelection* selection, gint index)
{
    AccessibleList* list = ListOf(selection);
    if (!list || !list->ValidItem(index))
        return FALSE;
    list->Select(index, true);
    return TRUE;
}

gboolean ListClearSelection(AtkSelection* selection)
{
    AccessibleList* list = ListOf(selection);
    if (!list)
        return FALSE;
    if (const int item = list->SelectedItem(); item != -1)
        list->Select(item, false);
    return TRUE;
}

AtkObject* ListRefSelection(AtkSelection* selection, gint i)
{
    AccessibleList* list = ListOf(selection);
    if (!list || i != 0)
        return nullptr;
    const int item = list->SelectedItem();
    return item == -1 ? nullptr : list->RefItem(item);
}

gint ListGetSelectionCount(AtkSelection* selection)
{
    AccessibleList* list = ListOf(selection);
    return list && list->SelectedItem() != -1 ? 1 : 0;
}

gboolean ListIsChildSelected(AtkSelection* selection, gint index)
{
    AccessibleList* list = ListOf(selection);
    return list && list->ValidItem(index) && list->Selected(index);
}

gboolean ListRemoveSelection(AtkSelection* selection, gint i)
{
    return i == 0 && ListClearSelection(selection);
}

void list_selection_init(AtkSelectionIface* iface)
{
    iface->add_selection = ListAddSelection;
    iface->clear_selection = ListClearSelection;
    iface->ref_selection = ListRefSelection;
    iface->get_selection_count = ListGetSelectionCount;
    iface->is_child_selected = ListIsChildSelected;
    iface->remove_selection = ListRemoveSelection;
}

void InitListClass(AtkObjectClass* atk)
{
    atk->initialize = ListInitialize;
    atk->get_name = ListGetName;
    atk->get_n_children = ListGetNChildren;
    atk->ref_child = ListRefChild;
}

using AdminListAccessible = GtkWidgetAccessible;
using AdminListAccessibleClass = GtkWidgetAccessibleClass;
using AdminCheckListAccessible = GtkTreeViewAccessible;
using AdminCheckListAccessibleClass = GtkTreeViewAccessibleClass;

G_DEFINE_TYPE_WITH_CODE(AdminListAccessible, admin_list_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, list_selection_init))
G_DEFINE_TYPE_WITH_CODE(AdminCheckListAccessible, admin_check_list_accessible, GTK_TYPE_TREE_VIEW_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, list_selection_init))

void admin_list_accessible_class_init(AdminListAccessibleClass* klass)
{
    InitListClass(ATK_OBJECT_CLASS(klass));
}
void admin_list_accessible_init(AdminListAccessible*) {}
void admin_check_list_accessible_class_init(AdminCheckListAccessibleClass* klass)
{
    InitListClass(ATK_OBJECT_CLASS(klass));
}
void admin_check_list_accessible_init(AdminCheckListAccessible*) {}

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

// ---- AccessibleList ----------------------------------------------------------------------------

void AccessibleList::Attach(GtkWidget* widget, GType type, int itemCount)
{
    widget_ = widget;
    accessible_ = ATK_OBJECT(g_object_new(type, "widget", widget, nullptr));
    g_object_set_qdata(G_OBJECT(accessible_), ListQuark(), this);
    items_.assign(static_cast<std::size_t>(itemCount), nullptr);
    atk_object_initialize(accessible_, widget);
    g_object_set_qdata(G_OBJECT(widget), OwnerQuark(), accessible_);
    InstallHook(widget);
}

AccessibleList::~AccessibleList()
{
    if (!accessible_)
        return;
    g_object_set_qdata(G_OBJECT(widget_), OwnerQuark(), nullptr);
    // The control is gone: a reader that still holds the object finds an empty list from now on.
    g_object_set_qdata(G_OBJECT(accessible_), ListQuark(), nullptr);
    DropItems();
    g_object_unref(accessible_);
}

GdkPoint AccessibleList::WindowOrigin() const
{
    GdkPoint origin = {0, 0};
    if (GdkWindow* window = widget_ ? gtk_widget_get_window(widget_) : nullptr)
        gdk_window_get_origin(gdk_window_get_toplevel(window), &origin.x, &origin.y);
    return origin;
}

AtkObject* AccessibleList::RefItem(int item)
{
    if (!ValidItem(item))
        return nullptr;
    AtkObject*& object = items_[static_cast<std::size_t>(item)];
    if (!object) {
        object = ATK_OBJECT(g_object_new(admin_item_accessible_get_type(), nullptr));
        object->role = Checkable() ? ATK_ROLE_CHECK_BOX : ATK_ROLE_LIST_ITEM;
        AsItem(object)->owner = this;
        AsItem(object)->item = item;
        atk_object_set_parent(object, accessible_);
    }
    return ATK_OBJECT(g_object_ref(object));
}

AtkObject* AccessibleList::ExistingItem(int item) const
{
    return ValidItem(item) ? items_[static_cast<std::size_t>(item)] : nullptr;
}

void AccessibleList::Renumber(int from)
{
    for (int i = from; i < ItemCount(); ++i) {
        if (AtkObject* later = items_[static_cast<std::size_t>(i)])
            AsItem(later)->item = i;
    }
}

void AccessibleList::DropItems()
{
    for (AtkObject* item : items_) {
        if (item) {
            AsItem(item)->owner = nullptr;
            atk_object_notify_state_change(item, ATK_STATE_DEFUNCT, TRUE);
            g_object_unref(item);
        }
    }
    items_.clear();
}

void AccessibleList::ItemsReset(int itemCount)
{
    for (int i = ItemCount() - 1; i >= 0; --i)
        g_signal_emit_by_name(accessible_, "children-changed::remove", i,
                              items_[static_cast<std::size_t>(i)]);
    DropItems();
    items_.assign(static_cast<std::size_t>(itemCount), nullptr);
    // One notice for the whole new content rather than one per item.
    g_signal_emit_by_name(accessible_, "visible-data-changed");
}

void AccessibleList::ItemInserted(int item)
{
    if (item < 0 || item > ItemCount())
        return;
    items_.insert(items_.begin() + item, nullptr);
    Renumber(item + 1);
    AtkObject* added = RefItem(item);
    g_signal_emit_by_name(accessible_, "children-changed::add", item, added);
    g_object_unref(added);
}

void AccessibleList::ItemRemoved(int item)
{
    if (!ValidItem(item))
        return;
    AtkObject* removed = items_[static_cast<std::size_t>(item)];
    items_.erase(items_.begin() + item);
    Renumber(item);
    g_signal_emit_by_name(accessible_, "children-changed::remove", item, removed);
    if (removed) {
        AsItem(removed)->owner = nullptr;
        atk_object_notify_state_change(removed, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(removed);
    }
}

void AccessibleList::ItemNameChanged(int item)
{
    if (AtkObject* object = ExistingItem(item))
        g_object_notify(G_OBJECT(object), "accessible-name");
}

void AccessibleList::AnnounceState(int item, AtkStateType state, bool on)
{
    if (AtkObject* object = RefItem(item)) {
        atk_object_notify_state_change(object, state, on);
        g_object_unref(object);
    }
}

void AccessibleList::AnnounceFocus(int item)
{
    if (AtkObject* object = RefItem(item)) {
        g_signal_emit_by_name(accessible_, "active-descendant-changed", object);
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
        g_object_unref(object);
    }
}

void AccessibleList::AnnounceSelectionChanged()
{
    g_signal_emit_by_name(accessible_, "selection-changed");
}

// ---- wxWidgets' generic list: rows named by their labels ---------------------------------------

// The generic list draws its rows in a child window of its own, which takes the keyboard focus.
wxWindow* RowsWindow(wxListCtrl* list)
{
    for (wxWindow* child : list->GetChildren()) {
        if (child->AcceptsFocus())
            return child;
    }
    return list;
}

class GtkListAccessibility : public platform::ListAccessibility, public AccessibleList {
  public:
    GtkListAccessibility(wxListCtrl* list, const wxString& name, platform::RowName rowName);
    ~GtkListAccessibility() override;

    void RowsReset() override { ItemsReset(list_->GetItemCount()); }
    void RowAppended(long row) override { ItemInserted(static_cast<int>(row)); }
    void RowLabelChanged(long row) override { ItemNameChanged(static_cast<int>(row)); }
    void RowDeleted(long row) override { ItemRemoved(static_cast<int>(row)); }

    std::string ItemName(int row) const override;
    bool Selected(int row) const override;
    bool Focused(int row) const override;
    bool Showing(int row) const override;
    GdkRectangle ItemScreenRect(int row) const override;
    int SelectedItem() const override;
    void Select(int row, bool selected) override;

  private:
    bool InList(int row) const { return row >= 0 && row < list_->GetItemCount(); }
    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void OnFocused(wxListEvent& event);

    wxListCtrl* list_;
    wxWindow* rowsWindow_; // the child that draws the rows and takes the keyboard focus
    platform::RowName rowName_;
};

GtkListAccessibility::GtkListAccessibility(wxListCtrl* list, const wxString& name, platform::RowName rowName)
    : AccessibleList(list, name), list_(list), rowsWindow_(RowsWindow(list)), rowName_(std::move(rowName))
{
    Attach(rowsWindow_->GetHandle(), admin_list_accessible_get_type(), list_->GetItemCount());
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &GtkListAccessibility::OnSelected, this);
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &GtkListAccessibility::OnDeselected, this);
    list_->Bind(wxEVT_LIST_ITEM_FOCUSED, &GtkListAccessibility::OnFocused, this);
}

GtkListAccessibility::~GtkListAccessibility()
{
    list_->Unbind(wxEVT_LIST_ITEM_SELECTED, &GtkListAccessibility::OnSelected, this);
    list_->Unbind(wxEVT_LIST_ITEM_DESELECTED, &GtkListAccessibility::OnDeselected, this);
    list_->Unbind(wxEVT_LIST_ITEM_FOCUSED, &GtkListAccessibility::OnFocused, this);
}

std::string GtkListAccessibility::ItemName(int row) const
{
    if (!InList(row))
        return std::string();
    const wxString text = rowName_ ? rowName_(row) : list_->GetItemText(row);
    return std::string(text.utf8_str().data());
}

bool GtkListAccessibility::Selected(int row) const
{
    return InList(row) && list_->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

bool GtkListAccessibility::Focused(int row) const
{
    return InList(row) && rowsWindow_->HasFocus() && list_->GetItemState(row, wxLIST_STATE_FOCUSED) != 0;
}

bool GtkListAccessibility::Showing(int row) const
{
    wxRect rect;
    if (!InList(row) || !list_->GetItemRect(row, rect))
        return false;
    return list_->IsShownOnScreen() && wxRect(list_->GetClientSize()).Intersects(rect);
}

GdkRectangle GtkListAccessibility::ItemScreenRect(int row) const
{
    wxRect rect;
    if (!InList(row) || !list_->GetItemRect(row, rect))
        return GdkRectangle{0, 0, 0, 0};
    // Item rectangles are in the list's client coordinates.
    const wxPoint origin = list_->ClientToScreen(rect.GetPosition());
    return GdkRectangle{origin.x, origin.y, rect.width, rect.height};
}

int GtkListAccessibility::SelectedItem() const
{
    return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void GtkListAccessibility::Select(int row, bool selected)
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
    AnnounceState(static_cast<int>(event.GetIndex()), ATK_STATE_SELECTED, true);
    AnnounceSelectionChanged();
}

void GtkListAccessibility::OnDeselected(wxListEvent& event)
{
    event.Skip();
    if (AtkObject* row = ExistingItem(static_cast<int>(event.GetIndex())))
        atk_object_notify_state_change(row, ATK_STATE_SELECTED, FALSE);
    AnnounceSelectionChanged();
}

void GtkListAccessibility::OnFocused(wxListEvent& event)
{
    event.Skip();
    if (rowsWindow_->HasFocus())
        AnnounceFocus(static_cast<int>(event.GetIndex()));
}

// ---- The check list: one check box per item ----------------------------------------------------

// The items follow the list's model, so that a check mark set from code is announced as one set by
// the user is.
class GtkCheckListAccessibility : public platform::CheckListAccessibility, public AccessibleList {
  public:
    GtkCheckListAccessibility(wxCheckListBox* list, const wxString& name);
    ~GtkCheckListAccessibility() override;

    bool Checkable() const override { return true; }
    bool Checked(int item) const override;
    std::string ItemName(int item) const override;
    bool Selected(int item) const override;
    bool Focused(int item) const override;
    bool Showing(int item) const override;
    GdkRectangle ItemScreenRect(int item) const override;
    int SelectedItem() const override;
    void Select(int item, bool selected) override;

  private:
    static void OnRowInserted(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
    static void OnRowDeleted(GtkTreeModel* model, GtkTreePath* path, gpointer self);
    static void OnRowChanged(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
    static void OnCursorChanged(GtkTreeView* view, gpointer self);
    static void OnSelectionChanged(GtkTreeSelection* selection, gpointer self);
    bool InList(int item) const { return item >= 0 && static_cast<unsigned>(item) < list_->GetCount(); }
    GtkTreePath* PathOf(int item) const { return gtk_tree_path_new_from_indices(item, -1); }

    wxCheckListBox* list_;
    GtkTreeView* view_;
    GtkTreeModel* model_;
    std::vector<bool> checked_; // as last announced
    int focused_ = -1;          // the item last announced as focused
};

GtkCheckListAccessibility::GtkCheckListAccessibility(wxCheckListBox* list, const wxString& name)
    : AccessibleList(list, name), list_(list), view_(list->m_treeview),
      model_(gtk_tree_view_get_model(list->m_treeview))
{
    const int count = gtk_tree_model_iter_n_children(model_, nullptr);
    for (int i = 0; i < count; ++i)
        checked_.push_back(list_->IsChecked(static_cast<unsigned>(i)));
    Attach(GTK_WIDGET(view_), admin_check_list_accessible_get_type(), count);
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
}

std::string GtkCheckListAccessibility::ItemName(int item) const
{
    if (!ValidItem(item) || !InList(item))
        return std::string();
    return std::string(list_->GetString(static_cast<unsigned>(item)).utf8_str().data());
}

bool GtkCheckListAccessibility::Checked(int item) const
{
    return ValidItem(item) && InList(item) && list_->IsChecked(static_cast<unsigned>(item));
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
    owner->checked_.insert(owner->checked_.begin() + item, false);
    owner->ItemInserted(item);
}

void GtkCheckListAccessibility::OnRowDeleted(GtkTreeModel*, GtkTreePath* path, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = gtk_tree_path_get_indices(path)[0];
    if (!owner->ValidItem(item))
        return;
    owner->checked_.erase(owner->checked_.begin() + item);
    owner->ItemRemoved(item);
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
    owner->AnnounceState(item, ATK_STATE_CHECKED, checked);
}

void GtkCheckListAccessibility::OnCursorChanged(GtkTreeView*, gpointer self)
{
    auto* owner = static_cast<GtkCheckListAccessibility*>(self);
    const int item = platform::FocusedItem(owner->list_);
    if (item == owner->focused_)
        return;
    if (AtkObject* old = owner->ExistingItem(owner->focused_))
        atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    owner->focused_ = item;
    if (gtk_widget_has_focus(GTK_WIDGET(owner->view_)))
        owner->AnnounceFocus(item);
}

void GtkCheckListAccessibility::OnSelectionChanged(GtkTreeSelection*, gpointer self)
{
    static_cast<GtkCheckListAccessibility*>(self)->AnnounceSelectionChanged();
}

} // namespace

std::unique_ptr<platform::ListAccessibility>
platform::MakeListAccessible(wxListCtrl* list, const wxString& name, RowName rowName)
{
    return std::make_unique<GtkListAccessibility>(list, name, std::move(rowName));
}

std::unique_ptr<platform::CheckListAccessibility> platform::MakeCheckListAccessible(wxCheckListBox* list,
                                                                                    const wxString& name)
{
    return std::make_unique<GtkCheckListAccessibility>(list, name);
}
