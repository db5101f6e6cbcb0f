/*
 * Compares json_text with the JSON library's own writer on hand-picked strings, whole nested
 * values, malformed UTF-8 in values and keys, and seeded random strings. library_text fixes the
 * reference form: compact output, non-ASCII escaped, and bad bytes replaced rather than thrown on.
 * code_point builds UTF-8 by hand so the tests can place characters of each encoded width exactly
 * where they want them.
 */
#include "shell/json_text.h"

#include <gtest/gtest.h>
#include <random>

namespace klov {
namespace {

std::string library_text(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Picks the byte count from the value: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// else four. For example, 0xE9 gives 0xC3 0xA9, that is 0xC0|3 and 0x80|0x29.
std::string code_point(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The same text as the library's writer, for every kind of character and value.
TEST(JsonText, WritesWhatTheLibraryWrites) {
    std::string controls;
    // The counter runs from 0 through 0x1F, every control character that JSON output must escape.
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    // The code points come in pairs on each side of a width boundary (0x7FF/0x800, 0xFFFF/0x10000)
    // and run up to 0x10FFFF, so each encoder branch is hit at its edges.
    const std::vector<std::string> texts = {
        "",
        "plain text / with a slash",
        controls,
        "\x7f del",
        "\"quoted\" and \\backslashed\\",
        code_point(0xE9) + code_point(0x7FF) + code_point(0x800) + code_point(0xD55C) + code_point(0xFFFF),
        code_point(0xE000) + code_point(0x10000) + code_point(0x1F600) + code_point(0x10FFFF),
        "line one\nline two\r\n\ttabbed " + code_point(0xD68C) + code_point(0xC758),
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(json_text(Json(text)), library_text(Json(text))) << text;
        // The text is both a key and a value, beside a negative integer, a fraction, a huge
        // double, the largest unsigned value and an array of every other type. Any difference in
        // key order, number format or escaping therefore shows.
        const Json object = {
            {text, text},
            {"n", -12},
            {"x", 0.1},
            {"big", 1e300},
            {"u", 18446744073709551615ULL},
            {"list", Json::array({text, true, false, nullptr, Json::object(), Json::array()})}};
        EXPECT_EQ(json_text(object), library_text(object)) << text;
    }
}

// Bytes that are not UTF-8 anywhere in the value, a key included, are replaced as the library replaces them.
TEST(JsonText, ReplacesWhatIsNotUtf8AsTheLibraryDoes) {
    // Each string breaks UTF-8 in a different way, and each is placed once inside a value and once
    // inside a key.
    for (const std::string bad :
         {"\x80", "a\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\xf5\x80\x80\x80", "\xff ok"}) {
        const Json in_value = {{"id", "x"}, {"content", "before " + bad + " after"}};
        const Json in_key = {{"name " + bad, 1}};
        EXPECT_EQ(json_text(in_value), library_text(in_value));
        EXPECT_EQ(json_text(in_key), library_text(in_key));
    }
}

// Random texts of every width of character, ASCII runs and escapes between them.
TEST(JsonText, RandomTextsAsTheLibrary) {
    // The fixed seed 7 makes every run draw the same 200 texts, so a failure reported by its round
    // number repeats.
    std::mt19937 random(7);
    const std::vector<char32_t> pool = {'a',    ' ',    '"',     '\\',    '\n',    '\t',  0x01,
                                        0x1F,   0x7F,   0x80,    0xFF,    0x7FF,   0x800, 0xAC00,
                                        0xFFFD, 0xFFFF, 0x10000, 0x1F602, 0x10FFFF};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 64);
        for (int i = 0; i < length; ++i)
            text += random() % 3 == 0 ? std::string(random() % 20, 'z')
                                      : code_point(pool[random() % pool.size()]);
        EXPECT_EQ(json_text(Json(text)), library_text(Json(text))) << round;
    }
}

} // namespace
} // namespace klov
