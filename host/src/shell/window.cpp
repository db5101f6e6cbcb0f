// The main window, which hands keys to the page before its accelerators, the Tab accelerators GTK lacks, and
// the view's refusal of drops from other programs.
#include "shell/window.h"

#include <vector>

// Most of the page's shortcuts are also accelerators of the menu, and one press must act once.
//
// GtkWindow's own key handling activates accelerators first and only then hands the key to the focused
// widget, so the page would never see a key the menu owns. KlovWindow turns that order round: the focused
// widget (the web view) gets the press first. The web view always claims it at that point and passes it to
// the page asynchronously; when the page leaves it alone (no preventDefault, no editing action), WebKit
// dispatches the same event to the window again, and this time the web view declines it, so the accelerator
// runs. A key the page handles never comes back, so the menu stays silent. Either way exactly one of the two
// acts.

struct KlovWindow {
    GtkWindow parent;
};

struct KlovWindowClass {
    GtkWindowClass parent_class;
};

G_DEFINE_TYPE(KlovWindow, klov_window, GTK_TYPE_WINDOW)

namespace {

struct TabAccelerator {
    GdkModifierType modifiers;
    GtkWidget* item;
};

using TabAccelerators = std::vector<TabAccelerator>;
constexpr const char* kTabAccelerators = "klov-tab-accelerators";

bool activate_tab_accelerator(GtkWidget* window, const GdkEventKey* event) {
    if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab &&
        event->keyval != GDK_KEY_KP_Tab)
        return false;
    auto* accelerators = static_cast<TabAccelerators*>(g_object_get_data(G_OBJECT(window), kTabAccelerators));
    if (accelerators == nullptr)
        return false;
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    for (const TabAccelerator& a : *accelerators) {
        if (a.modifiers == modifiers && gtk_widget_is_sensitive(a.item)) {
            gtk_menu_item_activate(GTK_MENU_ITEM(a.item));
            return true;
        }
    }
    return false;
}

} // namespace

static gboolean klov_window_key_press(GtkWidget* widget, GdkEventKey* event) {
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_window_propagate_key_event(window, event))
        return TRUE;
    if (gtk_window_activate_key(window, event) || activate_tab_accelerator(widget, event))
        return TRUE;
    // The window's own key bindings (focus movement and the like), skipping GtkWindow's handler, which would
    // hand the key to the focused widget a second time.
    return gtk_bindings_activate_event(G_OBJECT(widget), event);
}

static void klov_window_class_init(KlovWindowClass* klass) {
    GTK_WIDGET_CLASS(klass)->key_press_event = klov_window_key_press;
}

static void klov_window_init(KlovWindow*) {}

namespace klov {

GtkWidget* new_main_window() {
    return GTK_WIDGET(g_object_new(klov_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

void add_tab_accelerator(GtkWidget* window, GdkModifierType modifiers, GtkWidget* item) {
    auto* accelerators = static_cast<TabAccelerators*>(g_object_get_data(G_OBJECT(window), kTabAccelerators));
    if (accelerators == nullptr) {
        accelerators = new TabAccelerators;
        g_object_set_data_full(G_OBJECT(window), kTabAccelerators, accelerators,
                               [](gpointer data) { delete static_cast<TabAccelerators*>(data); });
    }
    accelerators->push_back({modifiers, item});
}

namespace {

bool from_outside(GtkWidget* view, GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) != view;
}

} // namespace

void refuse_outside_drops(WebKitWebView* view) {
    // Connected before the view's own handlers run; answering here ends the signal's emission.
    g_signal_connect(
        view, "drag-motion",
        G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time) -> gboolean {
            if (!from_outside(widget, context))
                return FALSE;
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(
        view, "drag-drop",
        G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time) -> gboolean {
            if (!from_outside(widget, context))
                return FALSE;
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }),
        nullptr);
}

} // namespace klov
