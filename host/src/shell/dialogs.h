// The dialog service the commands and the page open choosers through.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace klov {

// Shows the desktop's file choosers over the main window.
struct DialogService {
    GtkWindow* parent = nullptr;
    bool closed = false; // the window is gone: dialogs answer nothing at once
};

struct OpenOptions {
    bool directory = false;
    bool multiple = false;
    std::string title;
};

// Shows an open dialog. Call on the main thread; `done` runs there exactly once, with the chosen paths, or
// none when the dialog was cancelled, closed with the window, or asked for after the window closed.
void show_open_dialog(DialogService& service, const OpenOptions& options,
                      std::function<void(std::vector<std::string>)> done);

} // namespace klov
