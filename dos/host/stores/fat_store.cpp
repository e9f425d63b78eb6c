// The store of FAT volumes mounted by Linux (vfat, msdos, and exFAT where the
// driver answers the attribute ioctls): the attribute byte of the directory
// entry itself, through FAT_IOCTL_GET_ATTRIBUTES and SET_ATTRIBUTES, on a
// descriptor opened for reading as the driver asks.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "attr_store.h"
#include "inode_write.h"

static int16_t read_fat(const store_entry &entry)
{
    int fd = open(entry.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    uint32_t attr = 0;
    bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0;
    close(fd);
    return ok ? static_cast<int16_t>(attr & 0xFF) : -1;
}

// The driver keeps the volume and directory bits itself and loses 0x40 and
// 0x80; it changes the entry only when the whole change is allowed.
static int16_t write_fat(const store_inode &inode, uint16_t word)
{
    int fd = reopen_inode(inode);
    if (fd < 0)
        return -1;
    uint32_t attr = word;
    bool ok = ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
    close(fd);
    return ok ? 0 : -1;
}

// Undone by writing back the word it read as.
const attr_store fat_store = {"FAT attribute byte", read_fat, write_fat, nullptr, nullptr};
