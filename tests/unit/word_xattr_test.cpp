// The DOS bits put into a Windows attribute word, and taken from it.
#include <gtest/gtest.h>

#include "word_xattr.h"

TEST(WindowsWord, ChangesOnlyTheDosBits)
{
    struct {
        const char *what;
        uint32_t word;
        uint16_t dos;
        uint32_t expected;
    } cases[] = {
        {"hidden and system set", 0x20, 0x26, 0x26},
        {"archive cleared, nothing left: normal", 0x20, 0x00, 0x80},
        {"normal gives way to a bit", 0x80, 0x02, 0x02},
        {"other bits kept", 0x2920, 0x21, 0x2921},         // not indexed, compressed, temporary
        {"other bits kept, no DOS bit left", 0x0100, 0x00, 0x0100},
        {"a file's stray directory bit is never sent", 0x30, 0x20, 0x20},
        {"ntfs3's own directory flag is not the DOS one", 0x10000020, 0x01, 0x10000001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windows_word_with(c.word, c.dos, kept_by_whole_word), c.expected) << c.what;
}

TEST(WindowsWord, DosWordFromTheFileType)
{
    struct stat file = {}, dir = {};
    file.st_mode = S_IFREG | 0644;
    dir.st_mode = S_IFDIR | 0755;
    EXPECT_EQ(dos_word_of(0x80, file), 0x00);          // normal: no bits
    EXPECT_EQ(dos_word_of(0x2127, file), 0x27);
    EXPECT_EQ(dos_word_of(0x10, file), 0x00);          // the type decides
    EXPECT_EQ(dos_word_of(0x10000006, dir), 0x16);     // ntfs3's directory word
    EXPECT_EQ(dos_word_of(0x08, file), 0x00);          // never a volume label
}
