// The FAT driver hands out each entry's long name and the short name stored on
// the volume, in directory order: the names and the order DOS shows.
#include "fat_dir.h"

#include <dirent.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "ascii_case.h"
#include "short_names.h"

static bool is_dot_name(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// A short name in the bytes DOS stores, or false when it has not the 8.3 shape.
// The driver shows it in the case the mount asks for (and as the entry's case
// bits say); DOS shows the stored bytes, which are upper case. A character
// outside ASCII comes in the mount's character set (or as '?' where it has
// none), not as the code page's byte that DOS would show: it becomes one '_',
// so that every listed name stays printable ASCII.
static bool take_short_name(const char *name, size_t length, char *short_out)
{
    if (is_dot_name(name)) {
        memcpy(short_out, name, length + 1);
        return true;
    }
    size_t out = 0, base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if ((c & 0xC0) == 0x80 && i > 0 && static_cast<unsigned char>(name[i - 1]) >= 0x80)
            continue;  // the rest of a UTF-8 sequence
        if (c == '.') {
            if (dot || i == 0)
                return false;
            dot = true;
        } else {
            (dot ? ext : base)++;
        }
        if (out == 12)
            return false;
        bool kept = c == '.' || c == ' ' || is_valid_short_name(name + i, 1);
        short_out[out++] = kept ? ascii_upper(static_cast<char>(c)) : '_';
    }
    short_out[out] = '\0';
    return base >= 1 && base <= 8 && ext <= 3 && !(dot && ext == 0);
}

int read_fat_dir_at(int dir_fd, dir_listing *out)
{
    struct statfs fs;
    struct stat dir;
    if (fstatfs(dir_fd, &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC)
        return 0;
    if (fstat(dir_fd, &dir) != 0)
        return -1;
    // The driver makes up "." and ".." for the root, which has no such
    // entries on the volume.
    bool volume_root = dir.st_ino == MSDOS_ROOT_INO;

    // The ioctl reads on from the descriptor's offset, as readdir does.
    if (lseek(dir_fd, 0, SEEK_SET) != 0)
        return -1;
    struct __fat_dirent both[2];
    for (;;) {
        int found = ioctl(dir_fd, VFAT_IOCTL_READDIR_BOTH, both);
        if (found < 0)
            return -1;
        if (found == 0)
            break;
        const char *short_name = both[0].d_name;
        size_t short_length = both[0].d_reclen;
        if (volume_root && is_dot_name(short_name))
            continue;
        dir_entry entry{};
        if (!take_short_name(short_name, short_length, entry.short_name))
            return 0;
        // The host name is the long name, or the short name where there is
        // none; a long name cut at the ioctl's 255 bytes is reached by the
        // short name, which the driver looks up as well.
        const char *host_name = short_name;
        if (both[1].d_reclen > 0 && both[1].d_reclen < sizeof both[1].d_name - 1)
            host_name = both[1].d_name;
        entry.name_offset = static_cast<uint32_t>(out->names.size());
        entry.type = DT_UNKNOWN;
        out->names.insert(out->names.end(), host_name, host_name + strlen(host_name) + 1);
        out->entries.push_back(entry);
    }
    out->dots_listed = true;
    return 1;
}
