// The store of FAT volumes mounted by Linux (vfat, msdos, and exFAT where the
// driver answers the attribute ioctls): the attribute byte of the directory
// entry itself, through FAT_IOCTL_GET_ATTRIBUTES and SET_ATTRIBUTES, on a
// descriptor opened for reading as the driver asks.
//
// The driver checks who may change the byte, except on a volume mounted
// with `quiet`: there a refused check counts as passed, the byte is stored
// all the same, and only read-only, which the mode holds, is lost. So the
// store refuses a caller who neither owns the entry nor has CAP_FOWNER
// itself, and reads the byte back after writing it.
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "inode_write.h"
#include "refusal_report.h"
#include "services.h"


static int16_t read_fat(const store_entry &entry)
{
    int fd = entry.open_fd >= 0    ? entry.open_fd
             : entry.link != nullptr ? open_link(*entry.link)
                                     : open(entry.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    uint32_t attr = 0;
    bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0;
    if (fd != entry.open_fd)
        close(fd);
    return ok ? static_cast<int16_t>(attr & 0xFF) : -1;
}

// The driver keeps the volume and directory bits itself and loses 0x40 and
// 0x80; it changes the entry only when the whole change is allowed. A byte
// that does not read back as asked is put back as it was.
static int16_t write_fat(const store_inode &inode, uint16_t word)
{
    if (!caller_may_change(*inode.st))
        return -1;
    int fd = inode.opened ? inode.fd : open_link(inode.link);
    if (fd < 0)
        return -1;
    uint32_t old_attr = 0, attr = word, kept = 0;
    bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &old_attr) == 0 &&
              ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
    if (ok && (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &kept) != 0 ||
               (kept & attr_changeable) != (word & attr_changeable))) {
        uint32_t back = old_attr & attr_changeable;
        ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &back);
        ok = false;
        errno = refused_not_kept;
    }
    if (fd != inode.fd)
        close(fd);
    return ok ? 0 : -1;
}

// Undone by writing back the word it read as.
const attr_store fat_store = {read_fat, write_fat, nullptr, nullptr};
