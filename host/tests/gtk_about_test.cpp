// The About item of the menu as GTK shows it, on a display of the test's own.
#include "shell/menu_bar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace klov {
namespace {

GtkAboutDialog* shown_about_dialog() {
    GtkAboutDialog* about = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window != nullptr; window = window->next) {
        if (GTK_IS_ABOUT_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data)))
            about = GTK_ABOUT_DIALOG(window->data);
    }
    g_list_free(toplevels);
    return about;
}

// Its logo is the window's icon: with none, GTK draws its missing-image picture there.
TEST(About, ShowsTheIconOfTheWindow) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(icon, 0x2f6fdfff);
    gtk_window_set_icon(GTK_WINDOW(window), icon);

    perform_predefined(Predefined::About, GTK_WINDOW(window), nullptr);
    GtkAboutDialog* about = shown_about_dialog();
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Klov");
    EXPECT_EQ(gtk_about_dialog_get_logo(about), icon);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(window));

    gtk_widget_destroy(window); // the dialog goes with it
    g_object_unref(icon);
}

} // namespace
} // namespace klov
