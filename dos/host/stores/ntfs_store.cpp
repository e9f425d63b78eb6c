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
#include <string.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "inode_write.h"
#include "services.h"
#include "word_xattr.h"
#include "write_bits.h"

static const char ntfs_attrib_name[] = "system.ntfs_attrib";

static int16_t read_ntfs(const store_entry &entry)
{
    uint32_t word;
    if (!get_word_xattr(entry, ntfs_attrib_name, &word))
        return -1;
    if (entry.keep != nullptr) {
        entry.keep->length = sizeof word;
        memcpy(entry.keep->bytes, &word, sizeof word);
        entry.keep->kept = true;
    }
    return dos_word_of(word, *entry.st);
}

// The word the inode holds right before the write: the one its read just
// found, where the write follows that read at once.
static bool word_before_write(const store_inode &inode, uint32_t *word)
{
    if (inode.read == nullptr || !inode.read->kept)
        return get_word_xattr(inode, ntfs_attrib_name, word);
    memcpy(word, inode.read->bytes, sizeof *word);
    return true;
}

// ntfs3 gives write to everyone whenever a word without read-only is
// stored, whether read-only changed or not. The mode is set back to what it
// was where read-only stays, and where it is cleared write is given as on
// other volumes: the owner, and group and others where they may read, less
// the umask. Where the driver left the mode alone (ntfs-3g), so does this.
static bool keep_mode(const store_inode &inode, uint32_t old_word, uint16_t dos_word)
{
    const struct stat &st = *inode.st;
    struct stat now;
    if (fstat(inode.fd, &now) != 0)
        return false;
    if ((now.st_mode & 07777) == (st.st_mode & 07777))
        return true;
    bool was_read_only = old_word & attr_read_only;
    bool read_only = dos_word & attr_read_only;
    mode_t mode = st.st_mode;
    if (read_only && !was_read_only)
        return true;  // the driver took the write bits, as it must
    if (was_read_only && !read_only) {
        mode = mode_with_read_only(st.st_mode, false);
        if ((mode & 0222) == 0)
            return false;  // a umask that takes every write bit: read-only stays
    }
    return (now.st_mode & 07777) == (mode & 07777) || set_inode_mode(inode, mode);
}

static int16_t write_ntfs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!caller_may_change(*inode.st) || !word_before_write(inode, &word))
        return -1;
    if (!set_word_xattr(inode, ntfs_attrib_name, windows_word_with(word, dos_word)))
        return -1;
    if (keep_mode(inode, word, dos_word))
        return 0;
    // The mode cannot be made right: the word goes back, and the mode the
    // driver gives it with.
    set_word_xattr(inode, ntfs_attrib_name, word);
    set_inode_mode(inode, inode.st->st_mode);
    return -1;
}

// Undone by writing back the word it read as.
const attr_store ntfs_store = {"system.ntfs_attrib", read_ntfs, write_ntfs, nullptr, nullptr};
