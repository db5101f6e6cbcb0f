// The application's own menu: its table of entries and what its listener does with a chosen one.
#pragma once

#include "lib/menu.h"

#include <expected>
#include <string>
#include <string_view>

namespace klov {

// The application menu, built once at start-up. Fails with the first entry it cannot build.
std::expected<Menu, std::string> build_menu();

// Handles one chosen item: full screen here, every other item of our own goes to the page as "menu:action".
void on_menu_event(const MenuContext& context, std::string_view id);

} // namespace klov
