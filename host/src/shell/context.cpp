// The application context: the window's settings, the identifier, and the icon drawn at start-up.
#include "shell/context.h"

#include <array>

namespace klov {

namespace {

struct Point {
    int x, y;
};

// Squared distance from p to the segment a–b, all in sixteenths of a pixel.
constexpr long distance2(Point p, Point a, Point b) {
    const long dx = b.x - a.x, dy = b.y - a.y;
    const long len2 = dx * dx + dy * dy;
    long t = ((p.x - a.x) * dx + (p.y - a.y) * dy) * 1024 / len2;
    t = t < 0 ? 0 : t > 1024 ? 1024 : t;
    const long cx = a.x + dx * t / 1024 - p.x, cy = a.y + dy * t / 1024 - p.y;
    return cx * cx + cy * cy;
}

// The window icon: a light "K" on a rounded square in the theme's accent colour, drawn with 4 × 4 samples per
// pixel when the program is compiled.
constexpr std::array<unsigned char, kIconSize * kIconSize * 4> draw_icon() {
    constexpr int S = 16; // sub-units per pixel
    constexpr Point stem_top{11 * S, 7 * S}, stem_bottom{11 * S, 25 * S}, joint{12 * S, 17 * S};
    constexpr Point arm_top{22 * S, 7 * S}, leg_bottom{22 * S, 25 * S}, leg_start{15 * S, 15 * S};
    constexpr long half_width2 = long(2 * S) * (2 * S) * 9 / 16; // strokes 3 px wide
    constexpr int radius = 7 * S, inset = S / 2, size = kIconSize * S;

    std::array<unsigned char, kIconSize * kIconSize * 4> rgba{};
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            int square = 0, glyph = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const Point p{x * S + sx * 4 + 2, y * S + sy * 4 + 2};
                    // Inside the rounded square: clamp to the inner rectangle, then measure to the corner.
                    const int lo = inset + radius, hi = size - inset - radius;
                    const int cx = p.x < lo ? lo : p.x > hi ? hi : p.x;
                    const int cy = p.y < lo ? lo : p.y > hi ? hi : p.y;
                    const long d2 = long(p.x - cx) * (p.x - cx) + long(p.y - cy) * (p.y - cy);
                    if (d2 > long(radius) * radius)
                        continue;
                    ++square;
                    if (distance2(p, stem_top, stem_bottom) <= half_width2 ||
                        distance2(p, joint, arm_top) <= half_width2 ||
                        distance2(p, leg_start, leg_bottom) <= half_width2)
                        ++glyph;
                }
            // Accent #7aa2f7 blended toward the light text colour #f0f0f0 where the glyph covers the pixel.
            auto mix = [&](int accent, int light) {
                return (accent * (square - glyph) + light * glyph) / 16;
            };
            const int i = (y * kIconSize + x) * 4;
            if (square > 0) {
                rgba[i] = static_cast<unsigned char>(mix(0x7a, 0xf0) * 16 / square);
                rgba[i + 1] = static_cast<unsigned char>(mix(0xa2, 0xf0) * 16 / square);
                rgba[i + 2] = static_cast<unsigned char>(mix(0xf7, 0xf0) * 16 / square);
            }
            rgba[i + 3] = static_cast<unsigned char>(square * 255 / 16);
        }
    return rgba;
}

constexpr auto kIcon = draw_icon();
static_assert(kIcon.size() == 4096);

} // namespace

AppContext generated_context(std::span<const EmbeddedFile> page) {
    return AppContext{
        .product_name = "Klov",
        .version = "1.0.0",
        .package_name = "klov",
        .identifier = "app.klov.notes",
        .window =
            {.label = "main", .title = "Klov", .start_page = "index.html", .width = 1200, .height = 800},
        .page = page,
        .icon = kIcon,
    };
}

} // namespace klov
