/*
 * Passes one 32-bit word through the extended attribute calls and reduces a word read to its DOS
 * bits.
 */
#include "word_xattr.h"

#include "services.h"
#include "xattr_calls.h"


bool get_word_xattr(const store_entry &entry, const char *name, uint32_t *word)
{
    // A failed call's -1 turns into a huge unsigned number here, so it differs from 4 just as a
    // shorter value does.
    return get_entry_xattr(entry, name, word, sizeof *word) == sizeof *word;
}

bool get_word_xattr(const store_inode &inode, const char *name, uint32_t *word)
{
    return get_inode_xattr(inode, name, word, sizeof *word) == sizeof *word;
}

bool set_word_xattr(const store_inode &inode, const char *name, uint32_t word)
{
    return set_inode_xattr(inode, name, &word, sizeof word, 0) == 0;
}

int16_t dos_word_of(uint32_t word, const struct stat &st)
{
    uint16_t dos = dos_attr_word(word) & attr_changeable;
    if (S_ISDIR(st.st_mode))
        dos |= attr_directory;
    return static_cast<int16_t>(dos);
}
