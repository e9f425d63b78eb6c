// The store of NTFS volumes, under the kernel's ntfs3 driver and under
// ntfs-3g (FUSE) alike: the entry's whole NTFS attribute word, in
// system.ntfs_attrib. A change puts read-only, hidden, system and archive
// into the word read just before and keeps every other bit. ntfs3 stores
// every bit it is sent (its own directory flag is another bit, so 0x10 would
// stay on a file) and sets and clears the write bits with read-only itself;
// ntfs-3g changes only the bits it allows and reads a word of no bits as
// normal. system.dos_attrib, one byte, is left alone: ntfs3 once replaced
// the whole word with it.
//
// Neither driver checks who may change that name (ntfs-3g only when mounted
// with `permissions`), so the store refuses a caller who neither owns the
// entry nor has CAP_FOWNER, as the FAT driver does.
#include "attr_store.h"
#include "caller_rights.h"
#include "word_xattr.h"

static const char ntfs_attrib_name[] = "system.ntfs_attrib";

static int16_t read_ntfs(const store_entry &entry)
{
    uint32_t word;
    if (!get_word_xattr(entry.path, ntfs_attrib_name, &word))
        return -1;
    return dos_word_of(word, *entry.st);
}

static int16_t write_ntfs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!caller_may_change(*inode.st) || !get_word_xattr(inode.fd_path, ntfs_attrib_name, &word))
        return -1;
    return set_word_xattr(inode, ntfs_attrib_name, windows_word_with(word, dos_word)) ? 0 : -1;
}

// Undone by writing back the word it read as.
const attr_store ntfs_store = {"system.ntfs_attrib", read_ntfs, write_ntfs, nullptr, nullptr};
