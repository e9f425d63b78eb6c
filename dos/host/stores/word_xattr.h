// The stores that keep a Windows attribute word of 32 bits in one extended
// attribute of 4 bytes (NTFS and SMB mounts): the word read and written, and
// the DOS bits taken from it. The driver stores the word as it is sent, so a
// write puts the DOS bits in with windows_word_with(..., kept_by_whole_word).
// Each driver hands the word over in the machine's own byte order.
#ifndef MORVEX_WORD_XATTR_H
#define MORVEX_WORD_XATTR_H

#include <stdint.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "windows_word.h"

// The word `name` of the entry or inode holds; false when it cannot be read.
bool get_word_xattr(const store_entry &entry, const char *name, uint32_t *word);
bool get_word_xattr(const store_inode &inode, const char *name, uint32_t *word);

// Stores `word` in `name` of exactly that inode; false when refused.
bool set_word_xattr(const store_inode &inode, const char *name, uint32_t word);

// The DOS attribute word of an entry whose Windows word is `word`; the
// directory bit comes from the file type.
int16_t dos_word_of(uint32_t word, const struct stat &st);

#endif
