// Test helper for the end-to-end tests: a window that offers a file for dragging, as a file manager would,
// and a second window that takes dropped files, to show that a drag made the same way does carry a file. It
// reports on standard output: "shown" once both windows are up, "begin" and "end" for each drag, "received
// <uri>" for each drop it takes.
#include <cstdio>
#include <gtk/gtk.h>

namespace {

void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

GtkWidget* window_at(const char* title, int x, int y, GtkWidget** area) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), x, y);
    *area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(*area), gtk_label_new(title));
    gtk_container_add(GTK_CONTAINER(window), *area);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_drag_source <file uri>\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    static char* uris[] = {argv[1], nullptr};

    GtkWidget* source_area = nullptr;
    GtkWidget* source = window_at("drag source", 1300, 100, &source_area);
    gtk_drag_source_set(source_area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(source_area);
    g_signal_connect(source_area, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
                         gtk_selection_data_set_uris(data, uris);
                     }),
                     nullptr);
    g_signal_connect(source_area, "drag-begin",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { say("begin"); }), nullptr);
    g_signal_connect(source_area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { say("end"); }),
                     nullptr);

    GtkWidget* target_area = nullptr;
    GtkWidget* target = window_at("drop target", 1300, 500, &target_area);
    gtk_drag_dest_set(target_area, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(target_area);
    g_signal_connect(
        target_area, "drag-data-received",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint) {
            gchar** received = gtk_selection_data_get_uris(data);
            std::printf("received %s\n", received != nullptr && received[0] != nullptr ? received[0] : "");
            std::fflush(stdout);
            g_strfreev(received);
        }),
        nullptr);

    g_signal_connect(source, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(source);
    gtk_widget_show_all(target);
    say("shown");
    gtk_main();
    return 0;
}
