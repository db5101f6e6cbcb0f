// The application menu as data: its entries, their key combinations, and what a chosen entry needs to act on.
// The application fills in the table; the shell draws it and reports each choice.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

// Items whose action is the desktop's own; their ids are made up here and hold no colon, so that they never
// reach the page.
enum class Predefined {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Cut,
    Copy,
    Paste,
    Minimize,
    CloseWindow
};

// A key combination in the menu's notation: modifiers and a key joined by "+", e.g. "CmdOrCtrl+Shift+Z".
// "CmdOrCtrl" and "Ctrl" are the Control key, "Cmd" the logo (Super) key.
struct Accelerator {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string key; // "A".."Z", "0".."9", "=", "-", "Tab", "F1".."F12"

    bool operator==(const Accelerator&) const = default;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

struct MenuEntry {
    enum class Kind { Item, Predefined, Separator };
    Kind kind = Kind::Separator;
    Predefined predefined = Predefined::About; // for Kind::Predefined
    std::string id;
    std::string label; // "&" marks the access key
    std::string accelerator_text;
    std::optional<Accelerator> accelerator;
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<Submenu> submenus;
};

// A window as the menu's listener needs it.
struct WindowControl {
    std::function<bool()> is_fullscreen;
    std::function<void(bool)> set_fullscreen;
};

// What the shell hands the menu's listener with each chosen entry.
struct MenuContext {
    AppHandle& app;
    // The window with the given label, or nothing.
    std::function<std::optional<WindowControl>(std::string_view label)> find_window;
};

} // namespace klov
