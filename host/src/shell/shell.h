#pragma once

#include "commands/state.h"
#include "lib/dispatcher.h"
#include "lib/menu.h"
#include "shell/context.h"
#include "shell/dialogs.h"
#include "shell/renderer.h"

#include <expected>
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

// What start-up hands to the shell. The shell owns the state from then on and releases it last, after every
// command has finished.
struct ShellApp {
    Renderer renderer;
    std::unique_ptr<AppState> state;
    std::unique_ptr<DialogService> dialogs;
    std::unique_ptr<SettingsStore> settings;
    std::expected<Menu, std::string> (*build_menu)() = nullptr;
    void (*on_menu_event)(const MenuContext&, std::string_view id) = nullptr;
    bool (*invoke_handler)(const Dispatcher&, Request) = nullptr;
    std::span<const Command> commands;
};

// Opens the window with the page and runs the event loop until the window closes. Fails when the display,
// the menu or the window cannot be set up.
std::expected<void, std::string> run_shell(ShellApp& app, const AppContext& context);

} // namespace klov
