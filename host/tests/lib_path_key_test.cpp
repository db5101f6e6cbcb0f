#include "lib/path_key.h"
#include "lib/state.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(PathKey, SameAndDifferentPaths) {
    const std::pair<const char*, const char*> same[] = {
        {"/a/b", "\\a\\b"},  {"/a/b", "/a//b"}, {"/a/b", "/a/b/"}, {"/a/b", "/a/./b"},
        {"a/b", "./a/b"},    {"/", "//"},       {"a", "a/."},      {"C:\\x\\y", "C:/x/y"},
    };
    for (auto [a, b] : same)
        EXPECT_EQ(path_key(a), path_key(b)) << a << " vs " << b;

    const std::pair<const char*, const char*> different[] = {
        {"/a/b", "/A/b"}, {"/a/b", "/a/c/../b"}, {"/a/b", "a/b"}, {"/a/b", "/a/b.."}, {"a", ""},
    };
    for (auto [a, b] : different)
        EXPECT_NE(path_key(a), path_key(b)) << a << " vs " << b;
}

TEST(PathKey, StateMapsKeepTheFirstKeyText) {
    AppState state;
    state.large_files["/tmp/x/a.log"] = nullptr;
    state.large_files["\\tmp\\x\\a.log\\"] = nullptr;
    state.large_files["/tmp/x/A.log"] = nullptr;
    ASSERT_EQ(state.large_files.size(), 2u);
    EXPECT_TRUE(state.large_files.contains("/tmp//x/./a.log"));
    EXPECT_EQ(state.large_files.find("/tmp/x/a.log/")->first, "/tmp/x/a.log");
}

} // namespace
} // namespace klov
