// What the shell needs fixed before the window opens.
#pragma once

#include "shell/page_files.h"

#include <span>
#include <string_view>

namespace klov {

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view start_page;
    int width;
    int height;
};

// Everything fixed at build time that the shell needs to open the window and show the page.
struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view package_name;
    std::string_view identifier;
    WindowConfig window;
    std::span<const EmbeddedFile> page;
    std::span<const unsigned char> icon; // 32 × 32 pixels, 8-bit RGBA, rows top to bottom
};

inline constexpr int kIconSize = 32;

AppContext generated_context(std::span<const EmbeddedFile> page);

} // namespace klov
