#include "fat_attr.h"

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

int16_t read_fat_attr(const char *host_path)
{
    int fd = open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    uint32_t attr = 0;
    bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0;
    close(fd);
    return ok ? static_cast<int16_t>(attr & 0xFF) : -1;
}

int16_t write_fat_attr(const char *host_path, uint16_t word)
{
    if (word & ~storable_bits)
        return -1;
    // The driver changes the entry only when the whole change is allowed.
    int fd = open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    uint32_t attr = word;
    bool ok = ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
    close(fd);
    return ok ? 0 : -1;
}
