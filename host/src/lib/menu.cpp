// Parsing the menu's notation of key combinations.
#include "lib/menu.h"

#include <fmt/format.h>
#include <ranges>

namespace klov {

namespace {

// Only uppercase letters are keys, so "Ctrl+a" is refused; "Tab" must match exactly.
bool is_key(std::string_view key) {
    if (key.size() == 1)
        return (key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9') || key[0] == '=' ||
               key[0] == '-';
    if (key == "Tab")
        return true;
    // Any non-digit after 'F' refuses the key. The value must lie in 1..12, and a leading zero is
    // refused, so "F01" and "F13" both fail.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int n = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 12 && key[1] != '0';
    }
    return false;
}

} // namespace

// The text is split at every '+': the last part is the key and the others are modifiers, in any
// order. For "Ctrl+Shift+Z" this gives control and shift with key "Z". Since '+' separates, it can
// never be the key, and "A+" ends in an empty part that is refused.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    Accelerator a;
    auto parts = text | std::views::split('+') |
                 std::views::transform([](auto part) { return std::string_view(part.begin(), part.end()); });
    std::vector<std::string_view> names(parts.begin(), parts.end());
    // The key is checked before any modifier, so "Foo+Bar" reports an unknown key.
    if (names.empty() || !is_key(names.back()))
        return std::unexpected(fmt::format("invalid accelerator \"{}\": unknown key", text));
    for (std::string_view name : names | std::views::take(names.size() - 1)) {
        bool* flag = name == "CmdOrCtrl" || name == "Ctrl" ? &a.control
                     : name == "Alt"                       ? &a.alt
                     : name == "Shift"                     ? &a.shift
                     : name == "Cmd"                       ? &a.super
                                                           : nullptr;
        if (flag == nullptr)
            return std::unexpected(
                fmt::format("invalid accelerator \"{}\": unknown modifier \"{}\"", text, name));
        // "CmdOrCtrl" and "Ctrl" set the same flag, so "CmdOrCtrl+Ctrl+A" is refused as given
        // twice.
        if (*flag)
            return std::unexpected(fmt::format("invalid accelerator \"{}\": \"{}\" given twice", text, name));
        *flag = true;
    }
    // The parts are views into the caller's text, so the key is copied into an owned string.
    a.key = std::string(names.back());
    return a;
}

} // namespace klov
