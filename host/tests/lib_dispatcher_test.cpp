#include "test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>

namespace klov {
namespace {

Reply echo_command(const CommandContext&, const Args& args) {
    auto text = args.text("text");
    if (!text)
        return std::unexpected(text.error());
    auto count = args.optional_i64("count");
    if (!count)
        return std::unexpected(count.error());
    auto line = args.u64("line");
    if (!line)
        return std::unexpected(line.error());
    return Json{
        {"text", *text}, {"count", count->has_value() ? Json(**count) : Json(nullptr)}, {"line", *line}};
}

Reply fail_command(const CommandContext&, const Args&) {
    return to_reply(Result<void>(std::unexpected(io_error(2))));
}

std::latch* gate = nullptr;

Reply wait_command(const CommandContext&, const Args&) {
    gate->wait();
    return Json("released");
}

std::vector<Command> table() {
    return {
        {"echo", Mode::InTask, echo_command},
        {"fail", Mode::BlockingPool, fail_command},
        {"wait", Mode::InTask, wait_command},
    };
}

TEST(Dispatcher, MatchesNamesByteForByte) {
    test::Harness h(table());
    EXPECT_TRUE(h.call("echo", R"({"text":"a","line":1})").has_value());
    EXPECT_EQ(h.call("Echo", R"({"text":"a","line":1})").error(), "Command Echo not found");
    EXPECT_EQ(h.call("echo ", R"({"text":"a","line":1})").error(), "Command echo  not found");
    EXPECT_EQ(h.call("nope").error(), "Command nope not found");
}

TEST(Dispatcher, DecodesInDeclaredOrderAndAnswersJson) {
    test::Harness h(table());
    EXPECT_EQ(
        h.call("echo", R"({"text":"é","count":null,"line":18446744073709551615,"extra":{}})").value().dump(),
        R"({"text":"é","count":null,"line":18446744073709551615})");
    // The first undecodable parameter decides the rejection.
    EXPECT_EQ(h.call("echo", R"({"count":1.5})").error(),
              "invalid args `text` for command `echo`: command echo missing required key text");
    EXPECT_EQ(
        h.call("echo", R"({"text":"a","count":2.0,"line":-1})").error(),
        "invalid args `count` for command `echo`: invalid type: found the number 2.0, expected an integer "
        "(i64) written without fraction or exponent");
    EXPECT_EQ(
        h.call("echo", R"({"text":"a","line":-1})").error(),
        "invalid args `line` for command `echo`: invalid value: the integer -1 is out of range for u64");
    // A request whose argument text is not a JSON object is rejected with its own message, not a crash.
    EXPECT_NE(h.call("echo", "{bad").error().find("not valid JSON"), std::string::npos);
    EXPECT_NE(h.call("echo", "[1]").error().find("expected a JSON object"), std::string::npos);
}

// Worker threads have stacks of a few MiB, and the JSON library copies and frees nested values recursively: a
// value nested far deeper than any command takes must be refused before it is built, while one that is merely
// deep stays an ordinary argument.
TEST(Dispatcher, RefusesArgumentsNestedTooDeep) {
    test::Harness h(table());
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        // The keys after the deep value make the object grow, which copies what it holds.
        std::string text = R"({"deep":)";
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += '0';
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text + R"(,"text":"a","line":1})";
    };
    for (auto [open, close] : {std::pair{"[", "]"}, std::pair{R"({"a":)", "}"}}) {
        Reply refused = h.call("echo", nested(100'000, open, close));
        ASSERT_FALSE(refused) << refused->dump().substr(0, 80);
        EXPECT_TRUE(refused.error().starts_with("invalid args for command `echo`: ")) << refused.error();
        Reply deep = h.call("echo", nested(200, open, close));
        EXPECT_TRUE(deep.has_value()) << deep.error();
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(h.call("echo", R"({"text":")" + std::string(100'000, '[') + R"(","line":1})").has_value());
}

TEST(Dispatcher, BodyErrorAnswersItsDisplayText) {
    test::Harness h(table());
    EXPECT_EQ(h.call("fail").error(), "io: No such file or directory (os error 2)");
}

TEST(Dispatcher, ABlockedCommandLeavesTheOthersAnswering) {
    test::Harness h(table());
    std::latch release(1);
    gate = &release;
    // More blocked commands than the machine has cores.
    std::vector<std::future<Reply>> blocked;
    for (int i = 0; i < 4; ++i)
        blocked.push_back(std::async(std::launch::async, [&h] { return h.call("wait"); }));
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(h.call("echo", R"({"text":"a","line":1})").has_value());
    EXPECT_TRUE(h.call("fail").error().starts_with("io: "));
    release.count_down();
    for (auto& b : blocked)
        EXPECT_EQ(b.get().value(), Json("released"));
}

} // namespace
} // namespace klov
