/*
 * Checks that path_key gives one key to spellings of a path that differ only by repeated slashes,
 * a trailing slash or "." segments, while case, "..", relative against absolute and backslashes
 * keep keys apart. It also checks that a std::map ordered by PathLess treats such spellings as a
 * single key.
 */
#include "lib/path_key.h"

#include <gtest/gtest.h>
#include <map>

namespace klov {
namespace {

TEST(PathKey, SameAndDifferentPaths) {
    const std::pair<const char*, const char*> same[] = {
        {"/a/b", "/a//b"}, {"/a/b", "/a/b/"}, {"/a/b", "/a/./b"}, {"a/b", "./a/b"}, {"/", "//"}, {"a", "a/."},
    };
    for (auto [a, b] : same)
        EXPECT_EQ(path_key(a), path_key(b)) << a << " vs " << b;

    const std::pair<const char*, const char*> different[] = {
        {"/a/b", "/A/b"},
        {"/a/b", "/a/c/../b"},
        {"/a/b", "a/b"},
        {"/a/b", "/a/b.."},
        {"a", ""},
        // A backslash is part of a file name here, not a separator.
        {"/a/b", "\\a\\b"},
        {"/d/x\\y", "/d/x/y"},
        {"/a\\", "/a"},
        {"C:\\x\\y", "C:/x/y"},
    };
    for (auto [a, b] : different)
        EXPECT_NE(path_key(a), path_key(b)) << a << " vs " << b;
}

TEST(PathKey, MapsKeepTheFirstKeyText) {
    std::map<std::string, int, PathLess> map;
    map["/tmp/x/a.log"] = 1;
    map["/tmp//x/a.log/"] = 2;
    map["/tmp/x/A.log"] = 3;
    map["/tmp/x\\a.log"] = 4;
    // The second insert lands on the first key, while A.log and the backslash name each add their
    // own entry, so there are three in all.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_TRUE(map.contains("/tmp//x/./a.log"));
    // std::map keeps the key text of the first insert; the later assignment through another
    // spelling replaced only the value, which is now 2.
    EXPECT_EQ(map.find("/tmp/x/a.log/")->first, "/tmp/x/a.log");
    EXPECT_EQ(map.find("/tmp/x/a.log/")->second, 2);
}

} // namespace
} // namespace klov
