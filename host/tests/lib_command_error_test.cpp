/*
 * Checks that each CommandError kind renders its fixed display text, numbers included. It also
 * checks that to_invoke_error carries that same text as a JSON string, and that serialize escapes
 * quotes and newlines.
 */
#include "lib/command_error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(CommandError, DisplayTexts) {
    const std::pair<CommandError, std::string> cases[] = {
        {io_error(ENOENT), "io: No such file or directory (os error 2)"},
        {CommandError{CommandError::TooLarge{16777217, 16777216}},
         "file too large: 16777217 bytes > limit 16777216"},
        {CommandError{CommandError::NotRegularFile{"/tmp/x"}}, "file is not a regular file: /tmp/x"},
        {CommandError{CommandError::MtimeMismatch{-5, 0}}, "mtime mismatch: disk=-5, expected=0"},
        {CommandError{CommandError::NoLargeFile{"a.log"}}, "no large file open: a.log"},
        {CommandError{CommandError::InvalidLineRange{18446744073709551615ull, 3}},
         "invalid line range: 18446744073709551615..3"},
        {CommandError{CommandError::InvalidUtf8{2}}, "invalid utf-8 at offset 2"},
        {message_error("no workspace open"), "no workspace open"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        // The error sent to the caller is exactly the message() text, wrapped as one JSON string.
        EXPECT_EQ(error.to_invoke_error(), Json(text));
    }
    // dump escapes the embedded quotes and the newline, so the serialized text is valid JSON.
    EXPECT_EQ(message_error("say \"hi\"\n").serialize().dump(), R"("say \"hi\"\n")");
}

} // namespace
} // namespace klov
