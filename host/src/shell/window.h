// The main window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace klov {

// A top-level window whose key presses go to the focused widget before the accelerators, so that the page
// sees every key first (see window.cpp).
GtkWidget* new_main_window();

// Makes `item` answer a combination with Tab, which GTK's accelerators do not take.
void add_tab_accelerator(GtkWidget* window, GdkModifierType modifiers, GtkWidget* item);

// Files dragged onto the view from other programs are not taken; drags within the page still work.
void refuse_outside_drops(WebKitWebView* view);

} // namespace klov
