// The store of NTFS volumes, under the kernel's ntfs3 driver and under
// ntfs-3g (FUSE) alike: the entry's whole NTFS attribute word, in
// system.ntfs_attrib. A change puts read-only, hidden, system and archive
// into the word read just before and keeps every other bit. ntfs3 stores
// every bit it is sent (its own directory flag is another bit, so 0x10 would
// stay on a file); ntfs-3g changes only the bits it allows and reads a word
// of no bits as normal. system.dos_attrib, one byte, is left alone: ntfs3
// once replaced the whole word with it.
//
// The word is the only thing written. ntfs3 takes the write bits from the
// mode in memory when a word with read-only is stored and gives all three
// back when one without it is; a later mount makes the mode from its own
// options and read-only, as for every file. A mode set on ntfs3 would be
// stored in the file as WSL owner and mode data, which every later mount
// then shows in place of its options, so none is set. ntfs-3g leaves the
// mode alone, but shows a system file of 0 bytes as a FIFO and of 1 byte as
// a socket: the file written is the same one, and the change stands.
//
// Neither driver checks who may change that name (ntfs-3g only when mounted
// with `permissions`), so the store refuses a caller who neither owns the
// entry nor has CAP_FOWNER, as the FAT driver does.
#include <string.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "services.h"
#include "word_xattr.h"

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

static int16_t write_ntfs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!caller_may_change(*inode.st) || !word_before_write(inode, &word))
        return -1;
    uint32_t new_word = windows_word_with(word, dos_word, kept_by_whole_word);
    if (!set_word_xattr(inode, ntfs_attrib_name, new_word))
        return -1;
    // Where system changed, ntfs-3g may show the file as another type now.
    // The kernel finds that at its next look at the inode and fails that
    // look once; it is taken here, through the descriptor held, rather than
    // by the next listing of the name.
    if ((word ^ dos_word) & attr_system) {
        struct stat now;
        (void)fstat(inode.fd, &now);
    }
    return 0;
}

// Undone by writing back the word it read as.
const attr_store ntfs_store = {read_ntfs, write_ntfs, nullptr, nullptr};
