#include "workspace/note_files.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

// The vectors are shared with the page, which must derive the same title from every text.
TEST(FirstLineTitle, SharedVectors) {
    Json vectors = test::load_vectors("title.json");
    ASSERT_TRUE(vectors.is_array());
    ASSERT_FALSE(vectors.empty());
    for (const Json& v : vectors) {
        const std::string text = v.at("text").get<std::string>();
        EXPECT_EQ(first_line_title(text, DEFAULT_TITLE), v.at("title").get<std::string>()) << v.at("note");
    }
}

TEST(FirstLineTitle, FallbackIsTheCallersText) {
    EXPECT_EQ(first_line_title("##  \n# x", "Fallback"), "Fallback");
    EXPECT_EQ(first_line_title("x", "Fallback"), "x");
}

} // namespace
} // namespace klov
