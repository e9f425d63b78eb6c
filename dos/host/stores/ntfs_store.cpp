// The store of NTFS volumes, under the kernel's ntfs3 driver and under
// ntfs-3g (FUSE) alike: the entry's whole NTFS attribute word, in
// system.ntfs_attrib. A change puts read-only, hidden, system and archive
// into the word read just before and keeps every other bit. ntfs3 stores
// every bit it is sent (its own directory flag is another bit, so 0x10 would
// stay on a file); ntfs-3g changes only the bits it allows and reads a word
// of no bits as normal. system.dos_attrib, one byte, is left alone: ntfs3
// once replaced the whole word with it.
//
// ntfs3 takes every write bit from the mode in memory when it stores a
// changed word with read-only and gives all three when it stores a changed
// one without: 0755 becomes 0777, open to everyone until the inode is read
// again. Where the write left the file more open than the volume gives it
// (what it shows after a remount), the mode is set back to that. ntfs3 then
// keeps WSL owner and mode data in the file, which later mounts show in place
// of their own options: the lesser harm, and only where a mode had to be set.
// ntfs-3g leaves the mode alone, but shows a system file of 0 bytes as a FIFO
// and of 1 byte as a socket: the file written is the same one, and the
// change stands.
//
// Neither driver checks who may change that name (ntfs-3g only when mounted
// with `permissions`), so the store refuses a caller who neither owns the
// entry nor has CAP_FOWNER, as the FAT driver does.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "inode_write.h"
#include "ntfs3_mode.h"
#include "services.h"
#include "volume_profile.h"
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

// The mode the file is to have after its word changed from `old_word` to
// hold `dos_word`, where the driver gave it bits it did not have: the mode it
// had where read-only was clear and stays so; where read-only is cleared,
// the mode the volume gives such a file, or where that cannot be told, write
// as on other volumes (the owner, and group and others where they may read,
// less the umask). A mode without any write bit would set read-only again:
// the owner keeps write then.
static mode_t mode_volume_gives(const store_inode &inode, uint32_t old_word, uint16_t dos_word)
{
    mode_t before = inode.st->st_mode & 07777;
    mode_t mode = before;
    bool read_only_cleared = (old_word & attr_read_only) && !(dos_word & attr_read_only);
    if (read_only_cleared && !ntfs3_mode_without_read_only(inode, &mode))
        mode = mode_with_read_only(before, false);
    return (mode & 0222) != 0 ? mode : mode | S_IWUSR;
}

// False, with errno, where ntfs3 made the file more open and its mode
// cannot be set back, or where the mode cannot be seen.
static bool keep_volume_mode(const store_inode &inode, uint32_t old_word, uint16_t dos_word)
{
    struct stat now;
    if (fstat(inode.fd, &now) != 0)
        return false;
    mode_t after = now.st_mode & 07777;
    if ((after & ~(inode.st->st_mode & 07777)) == 0)
        return true;  // nothing given: a word that stayed, or read-only set
    mode_t mode = mode_volume_gives(inode, old_word, dos_word);
    return mode == after || set_inode_mode(inode, mode);
}

static int16_t write_ntfs(const store_inode &inode, uint16_t dos_word)
{
    uint32_t word;
    if (!caller_may_change(*inode.st) || !word_before_write(inode, &word))
        return -1;
    uint32_t new_word = windows_word_with(word, dos_word, kept_by_whole_word);
    if (!set_word_xattr(inode, ntfs_attrib_name, new_word))
        return -1;
    if (profile_of_path(inode.link.path, inode.st->st_dev).ntfs3g) {
        // Where system changed, ntfs-3g may show the file as another type
        // now. The kernel finds that at its next look at the inode and fails
        // it; that look is taken here, through the descriptor held, rather
        // than by the next listing of the name.
        if ((word ^ dos_word) & attr_system) {
            struct stat now;
            (void)fstat(inode.fd, &now);
        }
        return 0;
    }
    if (keep_volume_mode(inode, word, dos_word))
        return 0;
    // The word goes back; the write fails.
    int error = errno;
    set_word_xattr(inode, ntfs_attrib_name, word);
    errno = error;
    return -1;
}

// Undone by writing back the word it read as.
const attr_store ntfs_store = {read_ntfs, write_ntfs, nullptr, nullptr};
