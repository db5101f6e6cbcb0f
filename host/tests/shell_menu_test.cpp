// The application menu: its fixed texts, its predefined items, its key combinations and their notation.
#include "app/menu.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace klov {
namespace {

using Kind = MenuEntry::Kind;

// One expected menu entry as the table spells it. A separator has all texts empty, and an entry
// with no key combination has an empty accelerator.
struct Row {
    Kind kind;
    std::string id; // for a predefined entry: its made-up id
    std::string label;
    std::string accelerator;
};

// A single shared separator row, reused wherever a submenu needs a divider.
const Row sep{Kind::Separator, "", "", ""};
Row item(std::string id, std::string label, std::string accelerator) {
    return {Kind::Item, std::move(id), std::move(label), std::move(accelerator)};
}
// The accelerator defaults to empty, which the first test reads as an entry with no parsed key
// combination.
Row predefined(std::string id, std::string label, std::string accelerator = "") {
    return {Kind::Predefined, std::move(id), std::move(label), std::move(accelerator)};
}

// The menu's texts, ids and keys are fixed: the page acts on the ids and the user reads the labels and keys.
// This copy of the table is kept only as a guard on those fixed texts, so that none changes unnoticed; what
// the items do is tested through the menu's listener and the page.
const std::vector<std::pair<std::string, std::vector<Row>>> kExpected = {
    {"Klov",
     {predefined("about", "Klov"), sep, predefined("services", "Services"), sep,
      predefined("hide", "&Hide", "Ctrl+H"), predefined("hide-others", "Hide Others", "Ctrl+Alt+H"),
      predefined("show-all", "Show All"), sep, predefined("quit", "&Exit")}},
    {"File",
     {item("file:new-note", "New Note", "CmdOrCtrl+N"), sep, item("file:save", "Save", "CmdOrCtrl+S"), sep,
      item("file:close-tab", "Close Tab", "CmdOrCtrl+W")}},
    {"Edit",
     {item("edit:undo", "Undo", "CmdOrCtrl+Z"), item("edit:redo", "Redo", "CmdOrCtrl+Shift+Z"), sep,
      predefined("cut", "Cu&t", "Ctrl+X"), predefined("copy", "&Copy", "Ctrl+C"),
      predefined("paste", "&Paste", "Ctrl+V"), sep, item("edit:select-all", "Select All", "CmdOrCtrl+A"), sep,
      item("edit:find", "Find\u2026", "CmdOrCtrl+F"),
      item("edit:replace", "Find and Replace\u2026", "CmdOrCtrl+Alt+F")}},
    {"View",
     {item("view:toggle-sidebar", "Toggle Sidebar", "CmdOrCtrl+B"),
      item("view:spotlight", "Command Palette\u2026", "CmdOrCtrl+K"), sep,
      item("view:zoom-in", "Zoom In", "CmdOrCtrl+="), item("view:zoom-out", "Zoom Out", "CmdOrCtrl+-"),
      item("view:zoom-reset", "Actual Size", "CmdOrCtrl+0"), sep,
      item("view:toggle-fullscreen", "Toggle Full Screen", "Ctrl+Cmd+F"), sep,
      item("tab:next", "Next Tab", "Ctrl+Tab"), item("tab:prev", "Previous Tab", "Ctrl+Shift+Tab")}},
    {"Window",
     {predefined("minimize", "&Minimize", "Ctrl+M"), predefined("close-window", "Close", "Alt+F4")}},
};

// Walks the built menu against kExpected, submenu by submenu and entry by entry. The sizes are
// asserted first, so the index loops never read past either side.
TEST(Menu, KeepsItsFixedTextsIdsAndKeysInOrder) {
    auto menu = build_menu();
    ASSERT_TRUE(menu) << menu.error();
    ASSERT_EQ(menu->submenus.size(), kExpected.size());
    for (std::size_t s = 0; s < kExpected.size(); ++s) {
        const auto& [title, rows] = kExpected[s];
        const Submenu& submenu = menu->submenus[s];
        EXPECT_EQ(submenu.title, title);
        ASSERT_EQ(submenu.entries.size(), rows.size()) << title;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const MenuEntry& e = submenu.entries[i];
            // Names the submenu and the position in every failure reported during this iteration.
            SCOPED_TRACE(title + " entry " + std::to_string(i));
            EXPECT_EQ(e.kind, rows[i].kind);
            EXPECT_EQ(e.id, rows[i].id);
            EXPECT_EQ(e.label, rows[i].label);
            EXPECT_EQ(e.accelerator_text, rows[i].accelerator);
            // An entry has a parsed accelerator exactly when its expected text is non-empty, so a
            // failed parse cannot pass silently.
            EXPECT_EQ(e.accelerator.has_value(), !rows[i].accelerator.empty());
        }
    }
}

// Collects the predefined entries in menu order and requires the exact sequence of id and kind.
// None of these ids may contain a colon, the mark by which the listener decides what it forwards
// to the page.
TEST(Menu, PredefinedItemsAreOfTheirKindAndNeverReachThePage) {
    auto menu = build_menu();
    ASSERT_TRUE(menu);
    const std::vector<std::pair<std::string, Predefined>> kinds = {
        {"about", Predefined::About},
        {"services", Predefined::Services},
        {"hide", Predefined::Hide},
        {"hide-others", Predefined::HideOthers},
        {"show-all", Predefined::ShowAll},
        {"quit", Predefined::Quit},
        {"cut", Predefined::Cut},
        {"copy", Predefined::Copy},
        {"paste", Predefined::Paste},
        {"minimize", Predefined::Minimize},
        {"close-window", Predefined::CloseWindow},
    };
    std::vector<std::pair<std::string, Predefined>> found;
    for (const Submenu& submenu : menu->submenus)
        for (const MenuEntry& e : submenu.entries)
            if (e.kind == Kind::Predefined) {
                found.emplace_back(e.id, e.predefined);
                EXPECT_FALSE(e.id.contains(':')) << e.id;
            }
    EXPECT_EQ(found, kinds);
}

// One key combination must never answer for two items (the full-screen item's Ctrl+Cmd+F stays apart from
// Find's Ctrl+F).
TEST(Menu, NoTwoItemsShareAKeyCombination) {
    auto menu = build_menu();
    ASSERT_TRUE(menu);
    // The key is the four modifier flags plus the key name. CmdOrCtrl+F and Ctrl+F would therefore
    // collide, since both set control, while Ctrl+Cmd+F also sets super and stays distinct.
    std::set<std::tuple<bool, bool, bool, bool, std::string>> seen;
    for (const Submenu& submenu : menu->submenus)
        for (const MenuEntry& e : submenu.entries) {
            if (e.accelerator) {
                const Accelerator& a = *e.accelerator;
                EXPECT_TRUE(seen.emplace(a.control, a.alt, a.shift, a.super, a.key).second)
                    << e.accelerator_text;
            }
        }
    // Twenty-three entries carry a key: Klov 2, File 3, Edit 8, View 8 and Window 2. The count
    // proves that every emplace above added a new combination.
    EXPECT_EQ(seen.size(), 23u);
}

TEST(Menu, ParsesAcceleratorsAndRejectsWhatItCannotRead) {
    struct Case {
        std::string text;
        std::optional<Accelerator> expected;
    };
    // Modifiers come first and the key comes last, joined by '+'. The refusals cover an empty
    // text, a missing key, a lower-case letter, an unknown modifier, control set twice, F0, F13
    // and Enter, while F4 is accepted.
    const std::vector<Case> cases = {
        {"CmdOrCtrl+N", Accelerator{.control = true, .key = "N"}},
        {"CmdOrCtrl+Shift+Z", Accelerator{.control = true, .shift = true, .key = "Z"}},
        {"CmdOrCtrl+Alt+F", Accelerator{.control = true, .alt = true, .key = "F"}},
        {"Ctrl+Cmd+F", Accelerator{.control = true, .super = true, .key = "F"}},
        {"CmdOrCtrl+=", Accelerator{.control = true, .key = "="}},
        {"CmdOrCtrl+-", Accelerator{.control = true, .key = "-"}},
        {"Ctrl+Shift+Tab", Accelerator{.control = true, .shift = true, .key = "Tab"}},
        {"Alt+F4", Accelerator{.alt = true, .key = "F4"}},
        {"N", Accelerator{.key = "N"}},
        {"", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+n", std::nullopt},
        {"Hyper+N", std::nullopt},
        {"Ctrl+CmdOrCtrl+N", std::nullopt}, // the same key twice
        {"Ctrl+F13", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+Enter", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_accelerator(c.text);
        if (c.expected) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            // Every refusal begins with the quoted input text, whatever detail follows it.
            EXPECT_TRUE(parsed.error().starts_with("invalid accelerator \"" + c.text + "\""))
                << parsed.error();
        }
    }
}

// A window and an event sink that record what the listener does.
struct MenuFixture : testing::Test {
    // Each event name and payload passed to emit, in the order they were sent.
    std::vector<std::pair<std::string, Json>> sent;
    bool fullscreen = false;
    // When false, find_window answers no window, as if the main window were gone.
    bool has_window = true;
    // The labels passed to find_window, so tests can see which window was asked for and how many
    // times.
    std::vector<std::string> looked_up;
    AppHandle app{
        .emit = [this](std::string_view event, const Json& payload) { sent.emplace_back(event, payload); },
        .pick_folder = nullptr,
    };
    // The returned controls read and write the fixture's fullscreen field, so a toggle through the
    // listener shows up as that bool flipping.
    MenuContext context{
        .app = app,
        .find_window = [this](std::string_view label) -> std::optional<WindowControl> {
            looked_up.emplace_back(label);
            if (!has_window)
                return std::nullopt;
            return WindowControl{.is_fullscreen = [this] { return fullscreen; },
                                 .set_fullscreen =
                                     [this](bool on) {
                                         fullscreen = on;
                                     }};
        },
    };
};

// Every colon-named item in kExpected except the full-screen toggle must emit exactly one
// menu:action event. Its payload is the id dumped as a JSON string, for example "file:save" in
// quotes.
TEST_F(MenuFixture, EveryOwnItemReachesThePageOnceAsAJsonString) {
    const std::vector<std::string> ids = {
        "file:new-note",       "file:save",       "file:close-tab", "edit:undo",
        "edit:redo",           "edit:select-all", "edit:find",      "edit:replace",
        "view:toggle-sidebar", "view:spotlight",  "view:zoom-in",   "view:zoom-out",
        "view:zoom-reset",     "tab:next",        "tab:prev",
    };
    for (const std::string& id : ids) {
        // Cleared for each id, so the count of one belongs to that id alone.
        sent.clear();
        on_menu_event(context, id);
        ASSERT_EQ(sent.size(), 1u) << id;
        EXPECT_EQ(sent[0].first, "menu:action");
        EXPECT_EQ(sent[0].second.dump(), "\"" + id + "\"");
    }
    // Still false after all fifteen ids, so none of them touched the window.
    EXPECT_FALSE(fullscreen);
}

// Two toggles turn full screen on and then off, and each asks for the window labelled main.
TEST_F(MenuFixture, FullScreenTogglesTheMainWindowAndSendsNothing) {
    on_menu_event(context, "view:toggle-fullscreen");
    EXPECT_TRUE(fullscreen);
    on_menu_event(context, "view:toggle-fullscreen");
    EXPECT_FALSE(fullscreen);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"main", "main"}));
    EXPECT_TRUE(sent.empty());

    // With no window the toggle finds nothing, and it still emits no event.
    has_window = false;
    on_menu_event(context, "view:toggle-fullscreen");
    EXPECT_TRUE(sent.empty());
}

TEST_F(MenuFixture, PredefinedItemsAndIdsWithoutAColonAreIgnored) {
    // Predefined ids, the empty id and a hyphenated look-alike of the full-screen id have no
    // colon, so nothing is sent and no window is looked up.
    for (const char* id : {"copy", "minimize", "quit", "about", "", "view-toggle-fullscreen"})
        on_menu_event(context, id);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(looked_up.empty());
    // Any id with a colon is the system's own and goes to the page as it is.
    on_menu_event(context, "view:toggle-fullscreen ");
    on_menu_event(context, ":");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, Json("view:toggle-fullscreen "));
    EXPECT_EQ(sent[1].second, Json(":"));
}

} // namespace
} // namespace klov
