// The application's menu table, with the desktop's own items, and the listener that acts on a choice.
#include "app/menu.h"

#include <fmt/format.h>

namespace klov {

namespace {

// The predefined items carry the desktop's default texts and keys.
struct PredefinedDefaults {
    // The id doubles as the entry's id in the built menu; an empty accelerator means the item has
    // no key.
    std::string_view id;
    std::string_view label;
    std::string_view accelerator;
};

// Every Predefined kind has a case here; the empty result after the switch is reached only for a
// value outside these cases, and it yields empty id, label and accelerator.
PredefinedDefaults defaults(Predefined kind) {
    switch (kind) {
    case Predefined::About:
        return {"about", "Klov", ""};
    case Predefined::Services:
        return {"services", "Services", ""};
    case Predefined::Hide:
        return {"hide", "&Hide", "Ctrl+H"};
    case Predefined::HideOthers:
        return {"hide-others", "Hide Others", "Ctrl+Alt+H"};
    case Predefined::ShowAll:
        return {"show-all", "Show All", ""};
    case Predefined::Quit:
        return {"quit", "&Exit", ""};
    case Predefined::Cut:
        return {"cut", "Cu&t", "Ctrl+X"};
    case Predefined::Copy:
        return {"copy", "&Copy", "Ctrl+C"};
    case Predefined::Paste:
        return {"paste", "&Paste", "Ctrl+V"};
    case Predefined::Minimize:
        return {"minimize", "&Minimize", "Ctrl+M"};
    case Predefined::CloseWindow:
        return {"close-window", "Close", "Alt+F4"};
    }
    return {};
}

// Builds the entry with no parsed key first, then fills it only when the accelerator text parses;
// a bad key fails the whole entry with its id named, e.g. "menu item `file:save`: " followed by
// the parser's message.
std::expected<MenuEntry, std::string> entry(MenuEntry::Kind kind, Predefined predefined, std::string_view id,
                                            std::string_view label, std::string_view accelerator) {
    MenuEntry e{kind,        predefined, std::string(id), std::string(label), std::string(accelerator),
                std::nullopt};
    // An empty accelerator is never parsed, so entries without keys cannot fail here.
    if (!accelerator.empty()) {
        auto parsed = parse_accelerator(accelerator);
        if (!parsed)
            return std::unexpected(fmt::format("menu item `{}`: {}", id, parsed.error()));
        e.accelerator = std::move(*parsed);
    }
    return e;
}

// Collects a submenu, keeping the first failure.
struct SubmenuBuilder {
    Submenu submenu;
    std::optional<std::string> error;

    explicit SubmenuBuilder(std::string_view title) : submenu{std::string(title), {}} {}

    // Once an error is held, later entries are dropped unchecked, so the error stays the first
    // failure and the submenu ends just before the entry that failed.
    SubmenuBuilder& add(std::expected<MenuEntry, std::string> e) {
        if (error)
            return *this;
        if (!e)
            error = e.error();
        else
            submenu.entries.push_back(std::move(*e));
        return *this;
    }
    SubmenuBuilder& item(std::string_view id, std::string_view label, std::string_view accelerator) {
        // Plain items pass Predefined::About as their predefined value; only the Item kind sets
        // them apart from predefined entries.
        return add(entry(MenuEntry::Kind::Item, Predefined::About, id, label, accelerator));
    }
    SubmenuBuilder& predefined(Predefined kind) {
        // Predefined entries take id, label and key from defaults(), so their accelerators go
        // through the same parser as the application's own.
        auto d = defaults(kind);
        return add(entry(MenuEntry::Kind::Predefined, kind, d.id, d.label, d.accelerator));
    }
    // A default-built entry is added as it is, without parsing, so a separator never sets the
    // error.
    SubmenuBuilder& separator() { return add(MenuEntry{}); }
};

} // namespace

// Submenus appear in the order App, File, Edit, View, Window; the ids of the application's own
// items contain a colon, which is what on_menu_event forwards on.
std::expected<Menu, std::string> build_menu() {
    using P = Predefined;
    SubmenuBuilder app("Klov");
    app.predefined(P::About)
        .separator()
        .predefined(P::Services)
        .separator()
        .predefined(P::Hide)
        .predefined(P::HideOthers)
        .predefined(P::ShowAll)
        .separator()
        .predefined(P::Quit);

    SubmenuBuilder file("File");
    file.item("file:new-note", "New Note", "CmdOrCtrl+N")
        .separator()
        .item("file:save", "Save", "CmdOrCtrl+S")
        .separator()
        .item("file:close-tab", "Close Tab", "CmdOrCtrl+W");

    SubmenuBuilder edit("Edit");
    edit.item("edit:undo", "Undo", "CmdOrCtrl+Z")
        .item("edit:redo", "Redo", "CmdOrCtrl+Shift+Z")
        .separator()
        .predefined(P::Cut)
        .predefined(P::Copy)
        .predefined(P::Paste)
        .separator()
        .item("edit:select-all", "Select All", "CmdOrCtrl+A")
        .separator()
        .item("edit:find", "Find\u2026", "CmdOrCtrl+F")
        .item("edit:replace", "Find and Replace\u2026", "CmdOrCtrl+Alt+F");

    SubmenuBuilder view("View");
    view.item("view:toggle-sidebar", "Toggle Sidebar", "CmdOrCtrl+B")
        .item("view:spotlight", "Command Palette\u2026", "CmdOrCtrl+K")
        .separator()
        .item("view:zoom-in", "Zoom In", "CmdOrCtrl+=")
        .item("view:zoom-out", "Zoom Out", "CmdOrCtrl+-")
        .item("view:zoom-reset", "Actual Size", "CmdOrCtrl+0")
        .separator()
        .item("view:toggle-fullscreen", "Toggle Full Screen", "Ctrl+Cmd+F")
        .separator()
        .item("tab:next", "Next Tab", "Ctrl+Tab")
        .item("tab:prev", "Previous Tab", "Ctrl+Shift+Tab");

    SubmenuBuilder window("Window");
    window.predefined(P::Minimize).predefined(P::CloseWindow);

    Menu menu;
    // Submenus are checked in order and the first one holding an error decides the failure; a menu
    // is returned only when all five built.
    for (SubmenuBuilder* b : {&app, &file, &edit, &view, &window}) {
        if (b->error)
            return std::unexpected(*b->error);
        menu.submenus.push_back(std::move(b->submenu));
    }
    return menu;
}

// Full screen is handled here without reaching the page; the predefined ids such as "quit" or
// "copy" contain no colon and are not emitted.
void on_menu_event(const MenuContext& context, std::string_view id) {
    if (id == "view:toggle-fullscreen") {
        // With no window named "main", the choice does nothing and is not forwarded either.
        if (auto window = context.find_window("main"))
            window->set_fullscreen(!window->is_fullscreen());
        return;
    }
    // For example "file:save" goes to the page as event "menu:action" with the JSON string
    // "file:save", while "hide-others" is ignored.
    if (id.contains(':'))
        context.app.emit("menu:action", Json(std::string(id)));
}

} // namespace klov
