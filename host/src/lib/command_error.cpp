// The display text and the JSON form of each kind of command error.
#include "lib/command_error.h"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace klov {

namespace {

// One call operator per alternative of CommandError's variant; std::visit needs every alternative
// covered, so a new variant without a matching overload here fails to compile.
struct DisplayText {
    std::string operator()(const CommandError::Io& e) const {
        // std::system_category turns the errno into the system's wording, e.g. code 2 on Linux
        // gives "io: No such file or directory (os error 2)".
        return fmt::format("io: {} (os error {})", std::system_category().message(e.code), e.code);
    }
    std::string operator()(const CommandError::TooLarge& e) const {
        return fmt::format("file too large: {} bytes > limit {}", e.size, e.limit);
    }
    std::string operator()(const CommandError::NotRegularFile& e) const {
        return fmt::format("file is not a regular file: {}", e.path);
    }
    std::string operator()(const CommandError::MtimeMismatch& e) const {
        return fmt::format("mtime mismatch: disk={}, expected={}", e.disk, e.expected);
    }
    std::string operator()(const CommandError::NoLargeFile& e) const {
        return fmt::format("no large file open: {}", e.path);
    }
    std::string operator()(const CommandError::InvalidLineRange& e) const {
        return fmt::format("invalid line range: {}..{}", e.start, e.end);
    }
    std::string operator()(const CommandError::InvalidUtf8& e) const {
        return fmt::format("invalid utf-8 at offset {}", e.offset);
    }
    // Free text from message_error is passed through as it stands, with no prefix.
    std::string operator()(const CommandError::Message& e) const { return e.text; }
};

} // namespace

std::string CommandError::message() const {
    return std::visit(DisplayText{}, error);
}

// The JSON form is only the display text as a JSON string; the variant's fields are not written
// separately.
Json CommandError::serialize() const {
    return Json(message());
}

Json CommandError::to_invoke_error() const {
    return serialize();
}

CommandError io_error(int code) {
    return CommandError{CommandError::Io{code}};
}

// errno has to be read right after the failing system call, since any later call may overwrite it.
CommandError last_io_error() {
    return io_error(errno);
}

CommandError message_error(std::string text) {
    return CommandError{CommandError::Message{std::move(text)}};
}

} // namespace klov
