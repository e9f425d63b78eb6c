// The columns a terminal gives a field: none for a combining mark, two for a
// wide character, one for every other character and for a byte of its own.
#include <gtest/gtest.h>

#include "display_width.h"

TEST(DisplayWidth, ColumnsOfCharactersAndFields)
{
    struct {
        const char *text;
        size_t columns;
    } cases[] = {
        {"", 0},
        {"readme\\", 7},
        {"caf\xC3\xA9", 4},                  // é precomposed
        {"Cafe\xCC\x81", 4},                 // e and U+0301
        {"e\xE2\x83\x9D", 1},                // U+20DD, an enclosing mark
        {"a\xE2\x80\x8B" "b", 2},            // U+200B, zero width space
        {"\xE6\x96\x87\xE6\xA1\xA3", 4},     // two ideographs
        {"\xEA\xB0\x80", 2},                 // a Hangul syllable
        {"\xE1\x84\x80\xE1\x85\xA1", 2},     // a leading and a joining vowel jamo
        {"q\xEF\xBC\x82q", 4},               // U+FF02, fullwidth quotation mark
        {"\xEF\xBD\xA1", 1},                 // U+FF61, halfwidth ideographic full stop
        {"d\xF0\x9F\x98\x80x", 4},           // U+1F600
        {"\xF0\xAA\x9B\x9E", 2},             // U+2A6DE, plane 2
        {"\xE2\x88\x9E\xE2\x96\x91", 2},     // infinity, a light shade: one each
        {"caf\xE9", 4},                      // a byte that begins no character
        {"\xCC", 1},                         // a sequence cut short
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_columns(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, TableRangesAscendAndStandApart)
{
    auto check = [](const auto &ranges) {
        for (size_t i = 0; i < sizeof ranges / sizeof ranges[0]; i++) {
            EXPECT_LE(ranges[i].first, ranges[i].last);
            if (i > 0)
                EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
        }
    };
    check(no_column_ranges);
    check(two_column_ranges);
}
