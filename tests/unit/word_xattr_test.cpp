// The DOS word of a Windows attribute word that a volume hands over whole,
// beside the entry's file type.
#include <gtest/gtest.h>

#include "word_xattr.h"

TEST(WordXattr, DosWordFromTheFileType)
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
