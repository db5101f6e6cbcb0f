#include "test_support.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(Dispatcher, MatchesNamesByteForByte) {
    test::Harness h;
    EXPECT_EQ(h.call("close_large_file", R"({"path":"x"})").value(), Json(nullptr));
    EXPECT_EQ(h.call("Close_large_file", R"({"path":"x"})").error(), "Command Close_large_file not found");
    EXPECT_EQ(h.call("close_large_file ", R"({"path":"x"})").error(), "Command close_large_file  not found");
    EXPECT_EQ(h.call("nope").error(), "Command nope not found");
}

TEST(Dispatcher, RejectsUndecodableArguments) {
    test::Harness h;
    EXPECT_EQ(h.call("stop_watching", "{}").error(),
              "invalid args `path` for command `stop_watching`: command stop_watching missing required key path");
    EXPECT_EQ(h.call("stop_watching", R"({"path":1})").error(),
              "invalid args `path` for command `stop_watching`: invalid type: found the number 1, expected a string");
    // A request whose argument text is not a JSON object is rejected with its own message, not a crash.
    EXPECT_NE(h.call("stop_watching", "{bad").error().find("not valid JSON"), std::string::npos);
    EXPECT_NE(h.call("stop_watching", "[1]").error().find("expected a JSON object"), std::string::npos);
    // Extra keys are ignored.
    EXPECT_EQ(h.call("stop_watching", R"({"path":"/x","limit":3})").value(), Json(nullptr));
}

TEST(Dispatcher, CloseLargeFileDropsOnlyItsEntry) {
    test::Harness h;
    h.state.large_files["/tmp/a.log"] = std::make_shared<LargeFile>();
    h.state.large_files["/tmp/b.log"] = std::make_shared<LargeFile>();
    EXPECT_EQ(h.call("close_large_file", R"({"path":"\\tmp\\a.log"})").value(), Json(nullptr));
    EXPECT_EQ(h.state.large_files.size(), 1u);
    EXPECT_TRUE(h.state.large_files.contains("/tmp/b.log"));
}

TEST(Dispatcher, ManyCommandsInFlightAllAnswer) {
    test::Harness h;
    std::vector<std::future<Reply>> answers;
    for (int i = 0; i < 500; ++i)
        answers.push_back(std::async(std::launch::async, [&h, i] {
            return h.call(i % 2 ? "stop_watching" : "close_large_file", R"({"path":"p"})");
        }));
    for (auto& a : answers)
        EXPECT_EQ(a.get().value(), Json(nullptr));
}

} // namespace
} // namespace klov
