// Writing a JSON value as text the page's scripts can take as a literal, a run of plain bytes at a time.
#include "shell/json_text.h"

#include "lib/utf8.h"

#include <string_view>

namespace klov {

namespace {

void append_unit(std::string& out, unsigned unit) {
    constexpr char kHex[] = "0123456789abcdef";
    const char escape[6] = {
        '\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    out.append(escape, sizeof escape);
}

// A string of valid UTF-8 as a string literal.
void append_string(std::string& out, std::string_view text) {
    // A lower bound: the text plus its two quotes. Each escape grows the string further.
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        // Finds the longest run of printable ASCII other than the quote and the backslash, so the
        // whole run is copied in one append.
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
                break;
            ++i;
        }
        out.append(text.data() + start, i - start);
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                                        : nullptr;
        if (named != nullptr) {
            out.append(named, 2);
            ++i;
            continue;
        }
        if (c < 0x80) { // the other control characters and DEL
            append_unit(out, c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. `0x7F >> length` keeps its payload bits: 0x1F
        // for two bytes, 0x0F for three, 0x07 for four. The continuation bytes are read without
        // bounds checks, so the text must already have passed `all_valid`.
        const std::size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned code = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code <= 0xFFFF) {
            append_unit(out, code);
        } else {
            append_unit(out, 0xD7C0 + (code >> 10));
            append_unit(out, 0xDC00 + (code & 0x3FF));
        }
    }
    out.push_back('"');
}

// Valid only when the valid prefix covers every byte.
bool valid_utf8(std::string_view text) {
    return valid_utf8_prefix(text) == text.size();
}

// Whether every string of the value, keys included, is valid UTF-8.
bool all_valid(const Json& value) {
    if (value.is_string())
        return valid_utf8(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!valid_utf8(it.key()) || !all_valid(it.value()))
                return false;
    } else if (value.is_array()) {
        for (const Json& item : value)
            if (!all_valid(item))
                return false;
    }
    return true;
}

// Walks the value in the library's iteration order, so the output matches its dump. Keys and
// strings go through append_string.
void append_value(std::string& out, const Json& value) {
    if (value.is_string()) {
        append_string(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out.push_back('{');
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin())
                out.push_back(',');
            append_string(out, it.key());
            out.push_back(':');
            append_value(out, it.value());
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin())
                out.push_back(',');
            append_value(out, *it);
        }
        out.push_back(']');
    } else {
        // Numbers, booleans and null hold no strings, so the library's own text needs no escaping
        // here.
        out += value.dump();
    }
}

} // namespace

std::string json_text(const Json& value) {
    // Text that is not UTF-8 is rare (a file name in another encoding): the library replaces it.
    if (!all_valid(value))
        return value.dump(-1, ' ', true, Json::error_handler_t::replace);
    // Reached only when every string is valid UTF-8, which the decoding in append_string depends
    // on.
    std::string out;
    append_value(out, value);
    return out;
}

} // namespace klov
