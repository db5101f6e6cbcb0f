// The menu model drawn as a GTK menu bar, with its access keys and accelerators.
#include "shell/menu_bar.h"

#include "shell/window.h"

#include <memory>

namespace klov {

namespace {

// "&" marks the access key in the menu's labels; GTK marks it with "_".
std::string mnemonic_label(std::string_view label) {
    std::string out;
    for (char c : label) {
        if (c == '&')
            out += '_';
        else if (c == '_')
            out += "__";
        else
            out += c;
    }
    return out;
}

guint keyval(const std::string& key) {
    if (key == "=")
        return GDK_KEY_equal;
    if (key == "-")
        return GDK_KEY_minus;
    if (key.size() == 1)
        return gdk_unicode_to_keyval(g_ascii_tolower(key[0]));
    return gdk_keyval_from_name(key.c_str()); // "Tab", "F4"
}

GdkModifierType modifiers(const Accelerator& a) {
    int mods = 0;
    if (a.control)
        mods |= GDK_CONTROL_MASK;
    if (a.alt)
        mods |= GDK_MOD1_MASK;
    if (a.shift)
        mods |= GDK_SHIFT_MASK;
    // The logo key, which X reports as one of the Mod keys; GTK resolves it to SUPER when matching.
    if (a.super)
        mods |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mods);
}

struct Activation {
    std::function<void(const MenuEntry&)> activate;
    MenuEntry entry;
};

} // namespace

GtkWidget* render_menu_bar(const Menu& menu, GtkWidget* window,
                           std::function<void(const MenuEntry&)> activate) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
    g_object_unref(accelerators);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Submenu& submenu : menu.submenus) {
        GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
        GtkWidget* items = gtk_menu_new();
        for (const MenuEntry& entry : submenu.entries) {
            if (entry.kind == MenuEntry::Kind::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic_label(entry.label).c_str());
            if (entry.accelerator) {
                // Shown beside the label and active while the window has focus.
                const guint key = keyval(entry.accelerator->key);
                gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers(*entry.accelerator),
                                           GTK_ACCEL_VISIBLE);
                if (key == GDK_KEY_Tab)
                    add_tab_accelerator(window, modifiers(*entry.accelerator), item);
            }
            g_signal_connect_data(
                item, "activate", G_CALLBACK(+[](GtkMenuItem*, Activation* a) { a->activate(a->entry); }),
                new Activation{activate, entry},
                [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
    }
    return bar;
}

void perform_predefined(Predefined kind, GtkWindow* window, WebKitWebView* view) {
    switch (kind) {
    case Predefined::About:
        // Without a logo GTK would show its missing-image picture: the program's icon is the one its window
        // has.
        gtk_show_about_dialog(window, "program-name", "Klov", "logo", gtk_window_get_icon(window), nullptr);
        break;
    case Predefined::Quit:
    case Predefined::CloseWindow:
        gtk_window_close(window); // the application ends with its one window
        break;
    case Predefined::Cut:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case Predefined::Copy:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case Predefined::Paste:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case Predefined::Minimize:
        gtk_window_iconify(window);
        break;
    case Predefined::Services:
    case Predefined::Hide:
    case Predefined::HideOthers:
    case Predefined::ShowAll:
        // Application-wide services and hiding have no counterpart on this desktop; the items stay, inert.
        break;
    }
}

} // namespace klov
