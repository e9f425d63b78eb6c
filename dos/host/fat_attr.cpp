#include "fat_attr.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "services.h"

static constexpr long msdos_super_magic = 0x4d44;     // vfat and msdos
static constexpr long exfat_super_magic = 0x2011BAB0;
static constexpr uint16_t storable_bits = attr_read_only | attr_hidden | attr_system | attr_archive;

// The device whose file system was asked last, and its answer.
static struct {
    bool valid = false;
    dev_t dev;
    bool fat;
} last_fs;

bool on_fat_volume(const char *host_path, const struct stat &st)
{
    if (last_fs.valid && last_fs.dev == st.st_dev)
        return last_fs.fat;
    struct statfs fs;
    if (statfs(host_path, &fs) != 0)
        return false;
    last_fs.valid = true;
    last_fs.dev = st.st_dev;
    last_fs.fat = fs.f_type == msdos_super_magic || fs.f_type == exfat_super_magic;
    return last_fs.fat;
}

// One attribute ioctl on the entry, opened read-only as the driver asks.
// False when the driver has no such ioctl.
static bool fat_ioctl(const char *host_path, int open_flags, unsigned long request,
                      uint32_t *attr, bool *ok)
{
    *ok = false;
    int fd = open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | open_flags);
    if (fd < 0)
        return true;
    *ok = ioctl(fd, request, attr) == 0;
    bool no_ioctl = !*ok && errno == ENOTTY;
    close(fd);
    if (no_ioctl)
        last_fs.fat = false;
    return !no_ioctl;
}

bool read_fat_attr(const char *host_path, int16_t *word)
{
    uint32_t attr = 0;
    bool ok;
    if (!fat_ioctl(host_path, 0, FAT_IOCTL_GET_ATTRIBUTES, &attr, &ok))
        return false;
    *word = ok ? static_cast<int16_t>(attr & 0xFF) : -1;
    return true;
}

bool write_fat_attr(const char *host_path, uint16_t word, int16_t *result)
{
    *result = -1;
    if (word & ~storable_bits)
        return true;
    // The driver changes the entry only when the whole change is allowed.
    uint32_t attr = word;
    bool ok;
    if (!fat_ioctl(host_path, O_NOFOLLOW, FAT_IOCTL_SET_ATTRIBUTES, &attr, &ok))
        return false;
    *result = ok ? 0 : -1;
    return true;
}
