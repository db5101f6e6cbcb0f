/*
 * Tests how JSON arguments are decoded into signed and unsigned integers, text and records, and
 * how the errors are worded. Each table row gives JSON text, an expected error or kOk, and the
 * value expected on success. Each row is parsed, decoded, and then either compared by value or
 * searched for its error text. The Args cases check that each message names both the parameter and
 * the command. The with_params case checks that the body runs only when every parameter decodes.
 */
#include "lib/args.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

constexpr const char* kOk = "";

struct IntCase {
    const char* json;
    const char* error; // kOk when the value decodes
    // Used only by rows that decode; a long double holds both the i64 and the u64 results, so one
    // row type serves both tables.
    long double value = 0;
};

TEST(Args, SignedIntegers) {
    const IntCase cases[] = {
        {"2", kOk, 2},
        {"-1", kOk, -1},
        {"0", kOk, 0},
        {"9223372036854775807", kOk, 9223372036854775807.0L},
        {"-9223372036854775808", kOk, -9223372036854775808.0L},
        {"9223372036854775808", "invalid value: the integer 9223372036854775808 is out of range for i64"},
        {"1.5", "invalid type: found the number 1.5, expected an integer (i64) written without fraction or "
                "exponent"},
        {"2.0", "invalid type: found the number 2.0, expected an integer (i64) written without fraction or "
                "exponent"},
        {"2e0", "written without fraction or exponent"},
        {"\"2\"", "invalid type: found the string \"2\", expected an integer (i64)"},
        {"true", "invalid type: found the boolean true, expected an integer (i64)"},
        {"[]", "invalid type: found an array of 0 elements, expected an integer (i64)"},
        // A long value is quoted in part, cut between characters: 12 whole Hangul syllables, no stray bytes.
        {"\"a한한한한한한한한한한한한한한한한한한한한\"",
         "found the string \"a한한한한한한한한한한한한..., expected an integer (i64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decode_i64(Json::parse(c.json));
        // kOk rows are told apart by an empty error text, so any non-empty error string marks a
        // row expected to fail.
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(static_cast<long double>(*decoded), c.value);
        } else {
            ASSERT_FALSE(decoded.has_value());
            // A substring match, so a row may give only part of the message, as the "2e0" row
            // gives just its tail.
            EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
        }
    }
}

TEST(Args, UnsignedIntegers) {
    // Overflow is worded differently here than for i64: one past the u64 maximum gets the "without
    // fraction or exponent" message, not an out-of-range one. "-0" is still accepted as 0.
    const IntCase cases[] = {
        {"0", kOk, 0},
        {"18446744073709551615", kOk, 18446744073709551615.0L},
        {"-0", kOk, 0},
        {"-1", "invalid value: the integer -1 is out of range for u64"},
        {"18446744073709551616", "expected an integer (u64) written without fraction or exponent"},
        {"2.0", "expected an integer (u64) written without fraction or exponent"},
        {"null", "invalid type: found null, expected an integer (u64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = decode_u64(Json::parse(c.json));
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(static_cast<long double>(*decoded), c.value);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
        }
    }
}

TEST(Args, RequiredOptionalAndExtraKeys) {
    const Json object = Json::parse(R"({"id":"n1","limit":null,"extra":[1,2],"n":7})");
    const Args args{object, "read_note"};

    EXPECT_EQ(args.text("id").value(), "n1");
    // An optional integer given as null reads as absent, the same as a key that is not there at
    // all.
    EXPECT_EQ(args.optional_i64("limit").value(), std::nullopt); // null
    EXPECT_EQ(args.optional_i64("absent").value(), std::nullopt);
    EXPECT_EQ(args.optional_i64("n").value(), 7);
    EXPECT_EQ(args.optional_text("absent").value(), std::nullopt);

    // A missing required key is reported with the argument name, the command name and the key, in
    // that fixed form.
    EXPECT_EQ(args.text("path").error(),
              "invalid args `path` for command `read_note`: command read_note missing required key path");
    // A required integer given as null is a wrong type, not a missing key.
    EXPECT_EQ(
        args.i64("limit").error(),
        "invalid args `limit` for command `read_note`: invalid type: found null, expected an integer (i64)");
    // A number given where text is required is a type error that quotes the value.
    EXPECT_EQ(
        args.text("n").error(),
        "invalid args `n` for command `read_note`: invalid type: found the number 7, expected a string");
}

TEST(Args, RecordParameterWrapsItsDecoderMessage) {
    const Json object = Json::parse(R"({"session":5})");
    const Args args{object, "save_session"};
    // Builds its own message from describe_json, which for 5 yields "the number 5", so the
    // expected text below has no "found".
    auto decode = [](const Json& v) -> std::expected<int, std::string> {
        if (!v.is_object())
            return std::unexpected("invalid type: " + describe_json(v) + ", expected struct Session");
        return 1;
    };
    // record prepends the parameter and command context to whatever message the decoder returns,
    // leaving that message unchanged.
    EXPECT_EQ(args.record("session", decode).error(), "invalid args `session` for command `save_session`: "
                                                      "invalid type: the number 5, expected struct Session");
    // An absent key is rejected before the decoder is ever called.
    EXPECT_EQ(args.record("tab", decode).error(),
              "invalid args `tab` for command `save_session`: command save_session missing required key tab");
}

TEST(Args, WithParamsAnswersTheFirstRejectionInOrderOrRunsTheBody) {
    struct Case {
        const char* json;
        const char* answer; // the body's answer, or the rejection
    };
    const Case cases[] = {
        {R"({"text":"a","count":null,"line":3})", "a/none/3"},
        {R"({"text":"a","count":-2,"line":3})", "a/-2/3"},
        // Every parameter fails: the first one given decides.
        {R"({"text":1,"count":"x","line":-1})",
         "invalid args `text` for command `echo`: invalid type: found the number 1, expected a string"},
        {R"({"count":"x","line":-1})",
         "invalid args `text` for command `echo`: command echo missing required key text"},
        {R"({"text":"a","count":"x","line":-1})",
         "invalid args `count` for command `echo`: invalid type: found the string \"x\", expected an integer "
         "(i64)"},
        {R"({"text":"a","line":-1})",
         "invalid args `line` for command `echo`: invalid value: the integer -1 is out of range for u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json object = Json::parse(c.json);
        const Args args{object, "echo"};
        int runs = 0;
        // Every accessor has already run by the time with_params is entered; with_params answers
        // the first failure in argument order. With text missing and both count and line bad, the
        // text error is the answer.
        auto answer = with_params(
            [&](const std::string& text, std::optional<std::int64_t> count,
                std::uint64_t line) -> std::expected<std::string, std::string> {
                ++runs;
                return text + "/" + (count ? std::to_string(*count) : "none") + "/" + std::to_string(line);
            },
            args.text("text"), args.optional_i64("count"), args.u64("line"));
        EXPECT_EQ(answer ? *answer : answer.error(), c.answer);
        // A rejected call must leave the body unrun, so runs stays 0.
        EXPECT_EQ(runs, answer ? 1 : 0);
    }
}

} // namespace
} // namespace klov
