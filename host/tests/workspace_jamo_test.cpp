#include "test_support.h"
#include "workspace/jamo.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(Jamo, Vectors) {
    for (const Json& v : test::load_vectors("jamo.json")) {
        const std::string text = v.at("text");
        SCOPED_TRACE(v.at("name").get<std::string>());
        for (bool keep_spaces : {true, false}) {
            const std::string form = keep_spaces ? "loose" : "tight";
            SCOPED_TRACE(form);
            EXPECT_EQ(jamo_normalize(text, keep_spaces), v.at(form).get<std::string>());
            // The mapped form always carries the same text, whether or not the case lists its map.
            JamoMapped mapped = jamo_normalize_with_map(text, keep_spaces);
            EXPECT_EQ(mapped.text, v.at(form).get<std::string>());
            if (v.contains(form + "Map")) {
                EXPECT_EQ(mapped.map, v.at(form + "Map").get<std::vector<std::size_t>>());
            }
        }
    }
}

TEST(Jamo, InvalidUtf8BytesAreDroppedOneCharacterEach) {
    // A stray continuation byte, a truncated sequence, an overlong form and an encoded surrogate.
    const std::string text = "a\x80"
                             "b\xE1\x84"
                             "c\xC0\xAF"
                             "d\xED\xA0\x80"
                             "e";
    EXPECT_EQ(jamo_normalize(text, true), "abcde");
    JamoMapped mapped = jamo_normalize_with_map(text, true);
    EXPECT_EQ(mapped.text, "abcde");
    EXPECT_EQ(mapped.map, (std::vector<std::size_t>{0, 2, 5, 8, 12}));
}

TEST(Jamo, LongSyllableRunOutgrowsTheInitialBuffer) {
    // Nine output bytes per three input bytes: three times the input, past the buffer's first size.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "힣";
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += "ㅎㅣㅎ";
    EXPECT_EQ(jamo_normalize(text, false), expected);
    EXPECT_EQ(jamo_normalize_with_map(text, false).text, expected);
}

} // namespace
} // namespace klov
