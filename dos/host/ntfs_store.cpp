// The stores of NTFS volumes, under the kernel's ntfs3 driver and under
// ntfs-3g (FUSE): the entry's whole NTFS attribute word, in
// system.ntfs_attrib. A change puts read-only, hidden, system and archive
// into the word read just before and keeps every other bit.
//
// Neither driver checks who may change that name (ntfs-3g only when mounted
// with `permissions`), so the stores refuse a caller who neither owns the
// entry nor has CAP_FOWNER, as the FAT driver does.
//
// ntfs3 keeps the word little endian and stores every bit it is sent (its
// own directory flag is another bit, so 0x10 would be kept on a file); it
// sets and clears the write bits with read-only itself. ntfs-3g keeps it in
// the machine's order, changes only the bits it allows, and reads a word of
// no bits as normal. Its system.dos_attrib, one byte, is left alone: ntfs3
// once replaced the whole word with it.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "attr_store.h"
#include "word_xattr.h"

static const char ntfs_attrib_name[] = "system.ntfs_attrib";

static bool has_cap_fowner()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER);
}

static bool may_change(const struct stat &st)
{
    return st.st_uid == geteuid() || has_cap_fowner();
}

static int16_t read_ntfs(const store_entry &entry, word_order order)
{
    uint32_t word;
    if (!get_word_xattr(entry.path, ntfs_attrib_name, order, &word))
        return -1;
    return dos_word_of(word, *entry.st);
}

static int16_t write_ntfs(const store_inode &inode, uint16_t dos_word, word_order order)
{
    uint32_t word;
    if (!may_change(*inode.st) || !get_word_xattr(inode.fd_path, ntfs_attrib_name, order, &word))
        return -1;
    return set_word_xattr(inode, ntfs_attrib_name, order, windows_word_with(word, dos_word)) ? 0 : -1;
}

static int16_t read_ntfs3(const store_entry &entry)
{
    return read_ntfs(entry, word_order::little_endian);
}

static int16_t write_ntfs3(const store_inode &inode, uint16_t word)
{
    return write_ntfs(inode, word, word_order::little_endian);
}

static int16_t read_ntfs3g(const store_entry &entry)
{
    return read_ntfs(entry, word_order::native);
}

static int16_t write_ntfs3g(const store_inode &inode, uint16_t word)
{
    return write_ntfs(inode, word, word_order::native);
}

const attr_store ntfs3_store = {"ntfs3 system.ntfs_attrib", read_ntfs3, write_ntfs3};
const attr_store ntfs3g_store = {"ntfs-3g system.ntfs_attrib", read_ntfs3g, write_ntfs3g};
