// The shell over GTK and WebKitGTK, and what start-up hands it.
#pragma once

#include "lib/dispatcher.h"
#include "lib/menu.h"
#include "shell/context.h"
#include "shell/dialogs.h"
#include "shell/renderer.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace klov {

// A small key-value store for the application's settings. Nothing reads or writes it yet.
struct SettingsStore {
    std::mutex mutex;
    std::map<std::string, Json, std::less<>> values;
};

// What start-up hands to the shell. The shell owns the commands' state from then on, without knowing its
// type, and releases it last, after every command has finished.
struct ShellApp {
    Renderer renderer;
    std::shared_ptr<void> state;
    std::unique_ptr<DialogService> dialogs;
    std::unique_ptr<SettingsStore> settings;
    std::expected<Menu, std::string> (*build_menu)() = nullptr;
    void (*on_menu_event)(const MenuContext&, std::string_view id) = nullptr;
    // Binds the command table to the handle the shell made for the commands and to the runtime they run on.
    // The answer starts one request of the page, or answers false for a name it does not know.
    std::function<std::function<bool(Request)>(AppHandle&, Runtime&)> bind_commands;
};

// Opens the window with the page and runs the event loop until the window closes. Fails when the display,
// the menu or the window cannot be set up.
std::expected<void, std::string> run_shell(ShellApp& app, const AppContext& context);

} // namespace klov
