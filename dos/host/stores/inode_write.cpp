#include "inode_write.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Linux 6.6 changes the mode of an O_PATH descriptor itself; on older
// kernels chmod through the descriptor's link in /proc reaches the same inode.
// Which one the kernel has is found once.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

static bool kernel_lacks_fchmodat2 = false;

bool set_inode_mode(const store_inode &inode, mode_t mode)
{
    if (inode.opened)
        return fchmod(inode.fd, mode & 07777) == 0;
    if (!__atomic_load_n(&kernel_lacks_fchmodat2, __ATOMIC_RELAXED)) {
        long r = syscall(SYS_fchmodat2, inode.fd, "", mode & 07777, AT_EMPTY_PATH);
        if (r == 0)
            return true;
        if (errno != ENOSYS)
            return false;
        __atomic_store_n(&kernel_lacks_fchmodat2, true, __ATOMIC_RELAXED);
    }
    if (inode.link.dir >= 0)
        return fchmodat(inode.link.dir, inode.link.name, mode & 07777, 0) == 0;
    return chmod(inode.link.path, mode & 07777) == 0;
}

int open_link(const fd_link &link)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    return link.dir >= 0 ? openat(link.dir, link.name, flags) : open(link.path, flags);
}
