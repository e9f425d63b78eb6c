// The Win32 attribute set that morvex.exe writes, from the set an entry has
// right before the write and the DOS word the command asks for.
#include <gtest/gtest.h>

#include "windows_word.h"

TEST(Win32Word, OnlyTheFourDosBitsChange)
{
    struct {
        const char *what;
        uint32_t current;
        uint16_t dos;
        uint32_t expected;
    } cases[] = {
        {"hidden set on a plain file", 0x20, 0x22, 0x22},
        {"archive cleared, nothing left: normal", 0x20, 0x00, 0x80},
        {"normal gives way to a bit", 0x80, 0x01, 0x01},
        {"not indexed kept", 0x2020, 0x24, 0x2024},
        {"offline and temporary kept", 0x1120, 0x21, 0x1121},
        {"not indexed kept, no DOS bit left", 0x2001, 0x00, 0x2000},
        {"pinned and unpinned kept", 0x180020, 0x20, 0x180020},
        {"read-only cleared, the other three as asked", 0x27, 0x06, 0x06},
        // Bits no set can change are left out: the file system keeps them.
        {"compressed, sparse and encrypted not sent", 0x4A20, 0x22, 0x22},
        {"a link's reparse bit not sent", 0x420, 0x02, 0x02},
        {"a directory's own bit not sent", 0x2010, 0x02, 0x2002},
        {"a stray volume bit in the word not sent", 0x20, 0x28, 0x20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windows_word_with(c.current, c.dos, kept_by_win32_calls), c.expected) << c.what;
}

TEST(Win32Word, DosWordOfTheSet)
{
    EXPECT_EQ(dos_attr_word(0x80), 0x00);        // normal: no bits
    EXPECT_EQ(dos_attr_word(0x2127), 0x27);      // not indexed, temporary: not DOS bits
    EXPECT_EQ(dos_attr_word(0x410), 0x10);       // a junction: a directory
    EXPECT_EQ(dos_attr_word(0x10000021), 0x21);
}
