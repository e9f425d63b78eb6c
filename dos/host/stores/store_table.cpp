// Which store each kind of volume has: one row per kind, by the file system's
// magic number, with a probe where the magic alone cannot tell.
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "attr_store.h"
#include "volume_magic.h"

// What a probe found out about the volume of one entry; `cannot_tell`
// leaves the device to be asked again with its next entry.
enum class probe_answer { yes, no, cannot_tell };

// exFAT answers the attribute ioctls only since Linux 6.7; before, ENOTTY.
static probe_answer answers_fat_ioctls(const store_entry &entry)
{
    int fd = open(entry.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return probe_answer::cannot_tell;
    uint32_t attr;
    bool answers = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0 || errno != ENOTTY;
    close(fd);
    return answers ? probe_answer::yes : probe_answer::no;
}

// Of the FUSE file systems, ntfs-3g answers with the NTFS attribute word;
// the others have no such name, or no extended attributes at all.
static probe_answer answers_ntfs_attrib(const store_entry &entry)
{
    uint32_t word;
    if (getxattr(entry.path, "system.ntfs_attrib", &word, sizeof word) == sizeof word)
        return probe_answer::yes;
    switch (errno) {
    case ENODATA:
    case ENOTSUP:
    case ERANGE:
    case EINVAL:
    case EPERM:
        return probe_answer::no;
    default:
        return probe_answer::cannot_tell;  // not allowed to look, or the disk failed
    }
}

struct store_row {
    long magic;
    const attr_store *store;
    probe_answer (*probe)(const store_entry &entry);  // null: the magic is enough
};

static const store_row store_rows[] = {
    {MSDOS_SUPER_MAGIC, &fat_store, nullptr},              // vfat, msdos
    {EXFAT_SUPER_MAGIC, &fat_store, answers_fat_ioctls},   // exFAT
    {ntfs3_magic, &ntfs_store, nullptr},                   // ntfs3
    {FUSE_SUPER_MAGIC, &ntfs_store, answers_ntfs_attrib},  // FUSE: ntfs-3g
    {CIFS_SUPER_MAGIC, &cifs_store, nullptr},              // cifs
    {SMB2_SUPER_MAGIC, &cifs_store, nullptr},              // cifs, as SMB2 and later
};

// Where the file system cannot be asked, nothing is known of the entry.
static int16_t read_nothing(const store_entry &)
{
    return -1;
}

static int16_t write_nothing(const store_inode &, uint16_t)
{
    return -1;
}

static const attr_store unknown_store = {read_nothing, write_nothing, nullptr, nullptr};

// Null when the file system cannot be asked.
static const attr_store *choose_store(const store_entry &entry)
{
    struct statfs fs;
    if (statfs(entry.path, &fs) != 0)
        return nullptr;
    for (const store_row &row : store_rows) {
        if (fs.f_type != row.magic)
            continue;
        probe_answer answer = row.probe ? row.probe(entry) : probe_answer::yes;
        if (answer == probe_answer::cannot_tell)
            return nullptr;
        if (answer == probe_answer::yes)
            return row.store;
    }
    return &dosattrib_store;
}

// Each thread remembers the device it asked last: a directory's entries are
// almost always on one device, so the question is asked about once a search.
const attr_store &store_for(const store_entry &entry)
{
    thread_local bool known = false;
    thread_local dev_t known_dev;
    thread_local const attr_store *known_store;
    if (known && known_dev == entry.st->st_dev)
        return *known_store;
    const attr_store *store = choose_store(entry);
    if (store == nullptr)
        return unknown_store;  // asked again next time
    known_store = store;
    known_dev = entry.st->st_dev;
    known = true;
    return *store;
}
