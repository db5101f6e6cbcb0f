// The desktop's folder and file choosers, each answering exactly once.
#include "shell/dialogs.h"

#include <gtk/gtk.h>

namespace klov {

namespace {

// Per-dialog state, made on the heap and shared by the "response" and "destroy" handlers; only the
// "destroy" handler frees it.
struct OpenDialog {
    std::function<void(std::vector<std::string>)> done;
    bool answered = false;

    void answer(std::vector<std::string> paths) {
        // The response handler answers and then destroys the widget, which fires "destroy" and
        // calls answer again. This flag keeps `done` to a single call.
        if (answered)
            return;
        answered = true;
        done(std::move(paths));
    }
};

} // namespace

void show_open_dialog(DialogService& service, const OpenOptions& options,
                      std::function<void(std::vector<std::string>)> done) {
    // Once the window is gone, no widget is made and `done` gets an empty list at once.
    if (service.closed) {
        done({});
        return;
    }
    const bool folder = options.directory;
    // An empty title falls back to a default that depends on whether a folder or a file is asked
    // for.
    const char* title = !options.title.empty() ? options.title.c_str() : folder ? "Open Folder" : "Open File";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, service.parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);

    // Freed only in the "destroy" handler, which runs after the response handler has finished with
    // it.
    auto* state = new OpenDialog{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, OpenDialog* state) {
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             for (GSList* f = files; f != nullptr; f = f->next)
                                 paths.emplace_back(static_cast<char*>(f->data));
                             g_slist_free_full(files, g_free);
                         }
                         state->answer(std::move(paths));
                         // This fires the "destroy" handler, which deletes `state`, so nothing may
                         // touch `state` after this line.
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     state);
    // A dialog destroyed without an answer (its window closed at exit) still answers, so that no caller waits
    // for ever.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, OpenDialog* state) {
                         state->answer({});
                         delete state;
                     }),
                     state);
    gtk_widget_show(dialog);
}

} // namespace klov
