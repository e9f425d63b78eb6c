#include "xattr_calls.h"

#include <errno.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// The *xattrat calls take a directory and a name as the *at calls do. They
// refuse an O_PATH descriptor itself, but a name one step from the /proc
// directory of descriptors reaches its inode through the link. Whether the
// kernel has them is found once.
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#define SYS_getxattrat 464
#define SYS_removexattrat 466
#endif

struct xattr_args {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

static bool kernel_lacks_xattrat = false;

bool xattrat_calls_taken()
{
    return !__atomic_load_n(&kernel_lacks_xattrat, __ATOMIC_RELAXED);
}

// Whether `link` can be reached one step from its directory.
static bool use_xattrat(const fd_link *link)
{
    return link != nullptr && link->dir >= 0 &&
           !__atomic_load_n(&kernel_lacks_xattrat, __ATOMIC_RELAXED);
}

// Whether a call made that way was answered; false when the kernel lacks
// it, or when it was refused with EPERM, which a system-call filter that does
// not know the call gives as well: the whole path then asks again, and its
// answer stands.
static bool answered(long result)
{
    if (result >= 0 || (errno != ENOSYS && errno != EPERM))
        return true;
    if (errno == ENOSYS)
        __atomic_store_n(&kernel_lacks_xattrat, true, __ATOMIC_RELAXED);
    return false;
}

static bool get_at(const fd_link &link, const char *name, void *buffer, size_t size,
                      ssize_t *result)
{
    xattr_args args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    *result = syscall(SYS_getxattrat, link.dir, link.name, 0, name, &args, sizeof args);
    return answered(*result);
}

ssize_t get_entry_xattr(const store_entry &entry, const char *name, void *buffer, size_t size)
{
    if (entry.open_fd >= 0)
        return fgetxattr(entry.open_fd, name, buffer, size);
    ssize_t result;
    if (use_xattrat(entry.link) && get_at(*entry.link, name, buffer, size, &result))
        return result;
    return getxattr(entry.path, name, buffer, size);
}

ssize_t get_inode_xattr(const store_inode &inode, const char *name, void *buffer, size_t size)
{
    if (inode.opened)
        return fgetxattr(inode.fd, name, buffer, size);
    ssize_t result;
    if (use_xattrat(&inode.link) && get_at(inode.link, name, buffer, size, &result))
        return result;
    return getxattr(inode.link.path, name, buffer, size);
}

int set_inode_xattr(const store_inode &inode, const char *name, const void *bytes, size_t length,
                    int flags)
{
    if (inode.opened)
        return fsetxattr(inode.fd, name, bytes, length, flags);
    if (use_xattrat(&inode.link)) {
        xattr_args args{reinterpret_cast<uintptr_t>(bytes), static_cast<uint32_t>(length),
                        static_cast<uint32_t>(flags)};
        long result = syscall(SYS_setxattrat, inode.link.dir, inode.link.name, 0, name, &args,
                              sizeof args);
        if (answered(result))
            return static_cast<int>(result);
    }
    return setxattr(inode.link.path, name, bytes, length, flags);
}

int remove_inode_xattr(const store_inode &inode, const char *name)
{
    if (inode.opened)
        return fremovexattr(inode.fd, name);
    if (use_xattrat(&inode.link)) {
        long result = syscall(SYS_removexattrat, inode.link.dir, inode.link.name, 0, name);
        if (answered(result))
            return static_cast<int>(result);
    }
    return removexattr(inode.link.path, name);
}
