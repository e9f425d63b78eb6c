// Directory prefix and the case folds.
#include <gtest/gtest.h>

#include <string>

#include "text.h"

TEST(SplitDirPrefix, CutsAfterTheLastSeparator)
{
    struct {
        const char *path;
        const char *prefix;
        const char *name;
    } cases[] = {
        {"*.*", "", "*.*"},
        {"C:", "C:", ""},
        {"C:\\DOS\\", "C:\\DOS\\", ""},
        {"C:\\DOS\\UTIL\\*.COM", "C:\\DOS\\UTIL\\", "*.COM"},
        {"A:B:C", "A:B:", "C"},
        {"..", "", ".."},
        {"", "", ""},
        {"a/b\\c", "a/b\\", "c"},
        {"x\\\\y", "x\\\\", "y"},
        {"dir.ext\\na me", "dir.ext\\", "na me"},
    };
    for (const auto &c : cases) {
        char guarded[64];
        memset(guarded, '#', sizeof guarded);
        const char *name = split_dir_prefix(guarded, c.path);
        EXPECT_STREQ(guarded, c.prefix) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        // The whole path is copied first; nothing past its NUL is touched.
        EXPECT_EQ(guarded[strlen(c.path) + 1], '#') << c.path;
    }
}

static std::string folded(void (*fold)(char *), std::string s)
{
    fold(s.data());
    return s;
}

TEST(CaseFold, EveryByteValue)
{
    for (unsigned b = 1; b < 256; b++) {
        unsigned low7 = b & 0x7F;
        unsigned lower = (low7 >= 0x41 && low7 <= 0x5A) ? b + 0x20 : b;
        unsigned upper = (low7 >= 0x61 && low7 <= 0x7A) ? b - 0x20 : b;
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(static_cast<unsigned char>(folded(str_lower, one)[0]), lower) << b;
        EXPECT_EQ(static_cast<unsigned char>(folded(str_upper, one)[0]), upper) << b;
    }
}

TEST(CaseFold, RangesAndTheirNeighbours)
{
    struct {
        unsigned char byte, lower;
    } cases[] = {
        {0x40, 0x40}, {0x41, 0x61}, {0x5A, 0x7A}, {0x5B, 0x5B}, {0x60, 0x60}, {0x7B, 0x7B},
        {0x80, 0x80}, {0xBF, 0xBF}, {0xC0, 0xC0}, {0xC1, 0xE1}, {0xDA, 0xFA}, {0xDB, 0xDB},
        {0xE0, 0xE0}, {0xE1, 0xE1}, {0xFA, 0xFA}, {0xFB, 0xFB},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<unsigned char>(folded(str_lower, std::string(1, c.byte))[0]), c.lower)
            << int(c.byte);
    EXPECT_EQ(folded(str_lower, "C:\\DOS\\*.COM?"), "c:\\dos\\*.com?");
    EXPECT_EQ(folded(str_lower, ""), "");
    std::string once = folded(str_lower, "MiXeD\xC1\xDA.Txt");
    EXPECT_EQ(folded(str_lower, once), once);
}
