// The DOS bits put into a Windows attribute word and taken from it, as
// morvex.exe writes the word through the Win32 calls and the Linux program
// writes it whole as an extended attribute.
#include <gtest/gtest.h>

#include "windows_word.h"

TEST(WindowsWord, OnlyTheDosBitsChange)
{
    struct {
        const char *what;
        uint32_t kept;
        uint32_t current;
        uint16_t dos;
        uint32_t expected;
    } cases[] = {
        {"hidden set on a plain file", kept_by_win32_calls, 0x20, 0x22, 0x22},
        {"archive cleared, nothing left: normal", kept_by_win32_calls, 0x20, 0x00, 0x80},
        {"normal gives way to a bit", kept_by_win32_calls, 0x80, 0x01, 0x01},
        {"not indexed kept", kept_by_win32_calls, 0x2020, 0x24, 0x2024},
        {"offline and temporary kept", kept_by_win32_calls, 0x1120, 0x21, 0x1121},
        {"not indexed kept, no DOS bit left", kept_by_win32_calls, 0x2001, 0x00, 0x2000},
        {"pinned and unpinned kept", kept_by_win32_calls, 0x180020, 0x20, 0x180020},
        {"read-only cleared, the other three as asked", kept_by_win32_calls, 0x27, 0x06, 0x06},
        // Bits no set can change are left out: the file system keeps them.
        {"compressed, sparse and encrypted not sent", kept_by_win32_calls, 0x4A20, 0x22, 0x22},
        {"a link's reparse bit not sent", kept_by_win32_calls, 0x420, 0x02, 0x02},
        {"a directory's own bit not sent", kept_by_win32_calls, 0x2010, 0x02, 0x2002},
        {"a stray volume bit in the word not sent", kept_by_win32_calls, 0x20, 0x28, 0x20},
        // A word stored whole goes back as it was read, but for the DOS bits.
        {"whole: hidden and system set", kept_by_whole_word, 0x20, 0x26, 0x26},
        {"whole: archive cleared, nothing left: normal", kept_by_whole_word, 0x20, 0x00, 0x80},
        {"whole: normal gives way to a bit", kept_by_whole_word, 0x80, 0x02, 0x02},
        {"whole: not indexed, compressed, temporary kept", kept_by_whole_word, 0x2920, 0x21,
         0x2921},
        {"whole: other bits kept, no DOS bit left", kept_by_whole_word, 0x0100, 0x00, 0x0100},
        {"whole: a file's stray directory bit is never sent", kept_by_whole_word, 0x30, 0x20,
         0x20},
        {"whole: ntfs3's own directory flag is not the DOS one", kept_by_whole_word, 0x10000020,
         0x01, 0x10000001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windows_word_with(c.current, c.dos, c.kept), c.expected) << c.what;
}

TEST(WindowsWord, DosWordOfTheSet)
{
    EXPECT_EQ(dos_attr_word(0x80), 0x00);        // normal: no bits
    EXPECT_EQ(dos_attr_word(0x2127), 0x27);      // not indexed, temporary: not DOS bits
    EXPECT_EQ(dos_attr_word(0x410), 0x10);       // a junction: a directory
    EXPECT_EQ(dos_attr_word(0x10000021), 0x21);
}
