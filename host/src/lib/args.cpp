// Decoding a request's parameters, with messages that say what was expected and what came.
#include "lib/args.h"

#include <fmt/format.h>
#include <limits>

namespace klov {

namespace {

// Counted in bytes of the dumped text, not in characters, and the quotes of a dumped string count
// too.
constexpr std::size_t kQuoteLimit = 40;

// Dumps compactly; the replace handler substitutes invalid UTF-8 inside strings instead of
// throwing, so a bad string argument still yields a message.
std::string short_dump(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kQuoteLimit) {
        // Cut between characters, never inside one: the message goes to the page, which needs valid UTF-8.
        std::size_t cut = kQuoteLimit;
        // Backs over continuation bytes (10xxxxxx) so the cut lands on a lead byte. For example,
        // if byte 40 is the second byte of a two-byte character, cut becomes 39 and that whole
        // character is dropped. text[cut] is in range because the size exceeds 40.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        // The result is at most 43 bytes: up to 40 kept and the three dots.
        text = text.substr(0, cut) + "...";
    }
    return text;
}

// Reached for every value the parser typed as a float, so 3.0 and 1e3 are refused as well as 2.5.
std::string fraction_message(const Json& value, std::string_view type) {
    return fmt::format(
        "invalid type: found the number {}, expected an integer ({}) written without fraction or "
        "exponent",
        short_dump(value), type);
}

} // namespace

// Arrays are given only by their element count and objects not at all, so a large value never
// lands in a message; the default covers the parser's remaining kinds such as discarded or binary.
std::string describe_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("the boolean {}", value.get<bool>());
    case Json::value_t::string:
        return fmt::format("the string {}", short_dump(value));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return fmt::format("the number {}", short_dump(value));
    case Json::value_t::array:
        return fmt::format("an array of {} elements", value.size());
    case Json::value_t::object:
        return "an object";
    default:
        return "an unreadable value";
    }
}

std::expected<std::string, std::string> decode_text(const Json& value) {
    if (!value.is_string())
        return std::unexpected(
            fmt::format("invalid type: found {}, expected a string", describe_json(value)));
    return value.get<std::string>();
}

// The parser types non-negative integers as number_unsigned, so those are checked against the i64
// maximum here. For example, 9223372036854775808 is rejected, while 9223372036854775807 passes.
std::expected<std::int64_t, std::string> decode_i64(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(fmt::format("invalid value: the integer {} is out of range for i64", v));
        return static_cast<std::int64_t>(v);
    }
    case Json::value_t::number_float:
        return std::unexpected(fraction_message(value, "i64"));
    default:
        return std::unexpected(
            fmt::format("invalid type: found {}, expected an integer (i64)", describe_json(value)));
    }
}

std::expected<std::uint64_t, std::string> decode_u64(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case Json::value_t::number_integer: {
        // Written with a minus sign: negative, or "-0", which is zero.
        const auto v = value.get<std::int64_t>();
        // "-0" and "0" both answer 0, while -1 gets "the integer -1 is out of range for u64".
        if (v == 0)
            return 0;
        return std::unexpected(fmt::format("invalid value: the integer {} is out of range for u64", v));
    }
    case Json::value_t::number_float:
        return std::unexpected(fraction_message(value, "u64"));
    default:
        return std::unexpected(
            fmt::format("invalid type: found {}, expected an integer (u64)", describe_json(value)));
    }
}

// An argument value that is not an object (null, an array) reads as though every key were absent,
// so a required parameter reports itself missing.
const Json* Args::find(std::string_view key) const {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string Args::rejection(std::string_view key, std::string_view message) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

// The message names the command twice, e.g. "invalid args `id` for command `read_note`: command
// read_note missing required key id".
std::string Args::missing(std::string_view key) const {
    return rejection(key, fmt::format("command {} missing required key {}", command, key));
}

namespace {

// Only an absent key counts as missing; a key present with null goes to the decoder and is
// rejected there, e.g. "found null, expected a string".
template <class T, class Decode>
std::expected<T, std::string> required(const Args& args, std::string_view key, Decode decode) {
    const Json* value = args.find(key);
    if (value == nullptr)
        return std::unexpected(args.missing(key));
    auto decoded = decode(*value);
    if (!decoded)
        return std::unexpected(args.rejection(key, decoded.error()));
    return *decoded;
}

// Absent and null both give an empty optional without calling the decoder; any other value must
// decode, or the whole parameter is rejected.
template <class T, class Decode>
std::expected<std::optional<T>, std::string> optional(const Args& args, std::string_view key, Decode decode) {
    const Json* value = args.find(key);
    if (value == nullptr || value->is_null())
        return std::optional<T>{};
    auto decoded = decode(*value);
    if (!decoded)
        return std::unexpected(args.rejection(key, decoded.error()));
    return std::optional<T>{*decoded};
}

} // namespace

std::expected<std::string, std::string> Args::text(std::string_view key) const {
    return required<std::string>(*this, key, decode_text);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
    return optional<std::string>(*this, key, decode_text);
}

std::expected<std::int64_t, std::string> Args::i64(std::string_view key) const {
    return required<std::int64_t>(*this, key, decode_i64);
}

// Same rules as i64, with absent or null answering an empty optional rather than a rejection.
std::expected<std::optional<std::int64_t>, std::string> Args::optional_i64(std::string_view key) const {
    return optional<std::int64_t>(*this, key, decode_i64);
}

// Accepts any non-negative integer up to the u64 maximum, plus "-0"; floats and negatives are
// refused by decode_u64.
std::expected<std::uint64_t, std::string> Args::u64(std::string_view key) const {
    return required<std::uint64_t>(*this, key, decode_u64);
}

} // namespace klov
