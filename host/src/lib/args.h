// A command's arguments as the page sends them: one JSON object, decoded a parameter at a time.
#pragma once

#include "lib/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace klov {

// Decoding of single JSON values by the channel's rules. The error is the decoder's own message, which says
// what was expected and what came.
std::expected<std::string, std::string> decode_text(const Json& value);
std::expected<std::int64_t, std::string> decode_i64(const Json& value);
std::expected<std::uint64_t, std::string> decode_u64(const Json& value);
// "found ..." phrase naming a JSON value's kind (and a short form of it), for decoder messages.
std::string describe_json(const Json& value);

// The argument object of one request. Each accessor decodes one parameter; a failure comes back as the whole
// rejection text ("invalid args `key` for command `name`: ..."), ready to be answered.
struct Args {
    const Json& object;
    std::string_view command;

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
    std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    std::expected<std::optional<std::int64_t>, std::string> optional_i64(std::string_view key) const;
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const;

    // A record parameter, decoded by its own rules: `decode` takes the JSON value and answers the record or
    // the decoder's message.
    template <class Decode>
    auto record(std::string_view key, Decode decode) const -> decltype(decode(object)) {
        const Json* value = find(key);
        if (value == nullptr)
            return std::unexpected(missing(key));
        auto decoded = decode(*value);
        if (!decoded)
            return std::unexpected(rejection(key, decoded.error()));
        return decoded;
    }

    // nullptr when the key is absent.
    const Json* find(std::string_view key) const;
    std::string rejection(std::string_view key, std::string_view message) const;
    std::string missing(std::string_view key) const;
};

// Runs `body` on the values of a command's decoded parameters, passed in the order given, or answers the
// rejection of the first of them that failed; the body then does not run. Each parameter is decoded before
// this is called, in whatever order the compiler picks, which is harmless: decoding changes nothing, and the
// rejection is chosen here by position.
template <class Body, class... T>
auto with_params(Body body, std::expected<T, std::string>... params) -> std::invoke_result_t<Body, T&...> {
    const std::string* rejection = nullptr;
    ((rejection == nullptr && !params ? void(rejection = &params.error()) : void()), ...);
    if (rejection != nullptr)
        return std::unexpected(*rejection);
    return body(*params...);
}

} // namespace klov
