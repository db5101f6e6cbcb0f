// The error every command body answers with, and how it reads on the page.
#pragma once

#include "lib/json.h"

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace klov {

// The one error type of every command body. The variants keep their fixed order; the display text of each is
// what the page receives as the rejection of its call.
struct CommandError {
    struct Io {
        int code; // errno
    };
    struct TooLarge {
        std::uint64_t size;
        std::uint64_t limit;
    };
    struct NotRegularFile {
        std::string path;
    };
    struct MtimeMismatch {
        std::int64_t disk;
        std::int64_t expected;
    };
    struct NoLargeFile {
        std::string path;
    };
    struct InvalidLineRange {
        std::uint64_t start;
        std::uint64_t end;
    };
    struct InvalidUtf8 {
        std::uint64_t offset;
    };
    struct Message {
        std::string text;
    };

    std::variant<Io, TooLarge, NotRegularFile, MtimeMismatch, NoLargeFile, InvalidLineRange, InvalidUtf8,
                 Message>
        error;

    std::string message() const;
    Json serialize() const;
    Json to_invoke_error() const;
};

template <class T> using Result = std::expected<T, CommandError>;

CommandError io_error(int code);
// The io error of the calling thread's current errno.
CommandError last_io_error();
CommandError message_error(std::string text);

} // namespace klov
