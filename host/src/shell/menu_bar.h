// The menu bar of the main window, and the desktop's actions of the predefined items.
#pragma once

#include "lib/menu.h"

#include <functional>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace klov {

// The menu as GTK widgets, its accelerators active in `window`. `activate` runs on the main thread for each
// chosen entry, by click or by key.
GtkWidget* render_menu_bar(const Menu& menu, GtkWidget* window,
                           std::function<void(const MenuEntry&)> activate);

// The desktop's action for a predefined item.
void perform_predefined(Predefined kind, GtkWindow* window, WebKitWebView* view);

} // namespace klov
