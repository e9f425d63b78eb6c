// Directory prefix and the case folds.
#include <gtest/gtest.h>

#include <string>

#include "case_fold.h"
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

// MORVEX.COM's rule: the low seven bits decide, so 0xC1-0xDA fold as well.
TEST(CaseFold, CodePageRuleEveryByteValue)
{
    for (unsigned b = 0; b < 256; b++) {
        unsigned low7 = b & 0x7F;
        unsigned lower = (low7 >= 0x41 && low7 <= 0x5A) ? b + 0x20 : b;
        unsigned upper = (low7 >= 0x61 && low7 <= 0x7A) ? b - 0x20 : b;
        EXPECT_EQ(code_page_fold_lower(static_cast<unsigned char>(b)), lower) << b;
        EXPECT_EQ(code_page_fold_upper(static_cast<unsigned char>(b)), upper) << b;
    }
}

// The host programs' text is UTF-8: str_lower and str_upper change ASCII
// letters only.
TEST(CaseFold, HostRuleEveryByteValue)
{
    EXPECT_TRUE(text_is_utf8);
    for (unsigned b = 1; b < 256; b++) {
        unsigned lower = (b >= 'A' && b <= 'Z') ? b + 0x20 : b;
        unsigned upper = (b >= 'a' && b <= 'z') ? b - 0x20 : b;
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(static_cast<unsigned char>(folded(str_lower, one)[0]), lower) << b;
        EXPECT_EQ(static_cast<unsigned char>(folded(str_upper, one)[0]), upper) << b;
    }
}

TEST(CaseFold, RangesAndTheirNeighbours)
{
    struct {
        unsigned char byte, code_page_lower, utf8_lower;
    } cases[] = {
        {0x40, 0x40, 0x40}, {0x41, 0x61, 0x61}, {0x5A, 0x7A, 0x7A}, {0x5B, 0x5B, 0x5B},
        {0x60, 0x60, 0x60}, {0x7B, 0x7B, 0x7B}, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF},
        {0xC0, 0xC0, 0xC0}, {0xC1, 0xE1, 0xC1}, {0xC3, 0xE3, 0xC3}, {0xD0, 0xF0, 0xD0},
        {0xDA, 0xFA, 0xDA}, {0xDB, 0xDB, 0xDB}, {0xE0, 0xE0, 0xE0}, {0xE1, 0xE1, 0xE1},
        {0xFA, 0xFA, 0xFA}, {0xFB, 0xFB, 0xFB},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(code_page_fold_lower(c.byte), c.code_page_lower) << int(c.byte);
        EXPECT_EQ(static_cast<unsigned char>(folded(str_lower, std::string(1, c.byte))[0]),
                  c.utf8_lower)
            << int(c.byte);
    }
    EXPECT_EQ(folded(str_lower, "C:\\DOS\\*.COM?"), "c:\\dos\\*.com?");
    EXPECT_EQ(folded(str_lower, ""), "");
    std::string once = folded(str_lower, "MiXeD\xC1\xDA.Txt");
    EXPECT_EQ(folded(str_lower, once), once);
}

// What a user types on Linux or Windows: every byte of a character beyond
// ASCII stays as typed, so the prefix is still UTF-8 and the same characters.
TEST(CaseFold, Utf8PrefixesKeepTheirCharacters)
{
    struct {
        const char *typed, *lower;
    } cases[] = {
        {"Caf\xC3\xA9\\*.TXT", "caf\xC3\xA9\\*.txt"},                         // Café
        {"\xC3\x89T\xC3\x89\\", "\xC3\x89t\xC3\x89\\"},                      // ÉTÉ
        {"\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2\xD0\xAB/",
         "\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2\xD0\xAB/"},  // ДОКУМЕНТЫ
        {"D:\\\xE6\x96\x87\xE6\xA1\xA3\\Q*", "d:\\\xE6\x96\x87\xE6\xA1\xA3\\q*"},  // 文档
        {"\xF0\x9F\x93\x81X/", "\xF0\x9F\x93\x81x/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(folded(str_lower, c.typed), c.lower) << c.typed;
}
