#include "volume_profile.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "volume_magic.h"

// What a probe found out; `cannot_tell` leaves the device to be asked again.
enum class probe_answer { yes, no, cannot_tell };

// How the volume is reached for a probe: a descriptor open for reading, or
// a path.
struct volume_look {
    int fd;
    const char *path;
};

// exFAT answers the FAT attribute ioctls only since Linux 6.7; before, ENOTTY.
static probe_answer answers_fat_ioctls(const volume_look &look)
{
    int fd = look.fd >= 0 ? look.fd : open(look.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return probe_answer::cannot_tell;
    uint32_t attr;
    bool answers = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0 || errno != ENOTTY;
    if (fd != look.fd)
        close(fd);
    return answers ? probe_answer::yes : probe_answer::no;
}

// Of the FUSE file systems, ntfs-3g answers with the NTFS attribute word;
// the others have no such name, or no extended attributes at all.
static probe_answer answers_ntfs_attrib(const volume_look &look)
{
    uint32_t word;
    ssize_t got = look.fd >= 0 ? fgetxattr(look.fd, "system.ntfs_attrib", &word, sizeof word)
                               : getxattr(look.path, "system.ntfs_attrib", &word, sizeof word);
    if (got == sizeof word)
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

// File systems whose calls wait on a server or a daemon.
static const long waiting_magics[] = {
    FUSE_SUPER_MAGIC, NFS_SUPER_MAGIC,
    CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,  // smb3
    SMB_SUPER_MAGIC,                     // smbfs
    V9FS_MAGIC,                          // 9p
    CEPH_SUPER_MAGIC,
};

// Local disks, whose directory entries carry the inode numbers stat gives.
static const long disk_magics[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3, ext4
    XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC, F2FS_SUPER_MAGIC,
};

static bool is_among(long magic, const long *magics, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (magics[i] == magic)
            return true;
    }
    return false;
}

// False where a probe could not tell.
static bool look_at(long magic, const volume_look &look, volume_profile *out)
{
    *out = {};
    out->magic = magic;
    out->store = &dosattrib_store;
    out->order = volume_order::by_name;
    out->calls_wait = is_among(magic, waiting_magics, sizeof waiting_magics / sizeof *waiting_magics);
    out->local_disk = is_among(magic, disk_magics, sizeof disk_magics / sizeof *disk_magics);
    probe_answer answer = probe_answer::no;
    switch (magic) {
    case MSDOS_SUPER_MAGIC:  // vfat, msdos
        out->store = &fat_store;
        out->fat_listing = true;
        break;
    case EXFAT_SUPER_MAGIC:
        answer = answers_fat_ioctls(look);
        if (answer == probe_answer::yes) {
            out->store = &fat_store;
            out->order = volume_order::driver;
        }
        break;
    case ntfs3_magic:
        out->store = &ntfs_store;
        out->order = volume_order::driver;
        out->lookups_find_unlisted = true;
        break;
    case FUSE_SUPER_MAGIC:
        answer = answers_ntfs_attrib(look);
        if (answer == probe_answer::yes) {
            out->store = &ntfs_store;
            out->order = volume_order::driver_with_dos_names;
            out->ntfs3g = true;
        }
        break;
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        out->store = &cifs_store;
        break;
    }
    if (answer != probe_answer::cannot_tell)
        return true;
    out->store = nullptr;
    return false;
}

// Profiles found, one per device, never moved; a run meets a few devices.
static constexpr unsigned most_devices = 32;
static struct {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    unsigned count = 0;
    dev_t devs[most_devices];
    volume_profile profiles[most_devices];
} known;

// A profile no look could be made for: the plain store, nothing assumed.
static const volume_profile unknown_volume = {0, nullptr, volume_order::by_name, false,
                                              false, false, false, false};

// Each thread remembers the device it asked last: a directory's entries are
// almost always on one device.
static const volume_profile &profile_of(dev_t dev, const volume_look &look)
{
    thread_local const volume_profile *last = nullptr;
    thread_local dev_t last_dev;
    if (last != nullptr && last_dev == dev)
        return *last;
    const volume_profile *found = nullptr;
    pthread_mutex_lock(&known.lock);
    for (unsigned i = 0; i < known.count && found == nullptr; i++) {
        if (known.devs[i] == dev)
            found = &known.profiles[i];
    }
    pthread_mutex_unlock(&known.lock);
    if (found == nullptr) {
        struct statfs fs;
        int asked = look.fd >= 0 ? fstatfs(look.fd, &fs) : statfs(look.path, &fs);
        thread_local volume_profile untold;
        if (asked != 0)
            return unknown_volume;
        if (!look_at(fs.f_type, look, &untold))
            return untold;
        pthread_mutex_lock(&known.lock);
        for (unsigned i = 0; i < known.count && found == nullptr; i++) {
            if (known.devs[i] == dev)
                found = &known.profiles[i];
        }
        if (found == nullptr && known.count < most_devices) {
            known.devs[known.count] = dev;
            known.profiles[known.count] = untold;
            found = &known.profiles[known.count++];
        }
        pthread_mutex_unlock(&known.lock);
        if (found == nullptr)
            return untold;
    }
    last = found;
    last_dev = dev;
    return *found;
}

const volume_profile &profile_of_dir(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return unknown_volume;
    return profile_of(st.st_dev, volume_look{fd, nullptr});
}

const volume_profile &profile_of_path(const char *path, dev_t dev, int open_fd)
{
    return profile_of(dev, volume_look{open_fd, path});
}
