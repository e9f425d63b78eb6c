// Loaded into the host program by the race tests (LD_PRELOAD), it acts as
// another process might at the very moment the program makes one call:
//
// - MORVEX_RACE_FROM, MORVEX_RACE_TO: at the first call that begins an
//   attribute write (an O_PATH open, a mode or value write), moves FROM onto
//   TO, then lets the call go on.
// - MORVEX_RACE_VALUE_PATH, MORVEX_RACE_VALUE: at the first O_PATH open of a
//   name ending in MORVEX_RACE_AT (any, when unset), stores VALUE as
//   user.DOSATTRIB of VALUE_PATH.
// - MORVEX_RACE_VICTIM, MORVEX_RACE_LINK_TO: during the first read of
//   user.DOSATTRIB, and only then, VICTIM's name holds a link to LINK_TO.
// - MORVEX_RACE_RECREATE: at the first O_PATH open of a name ending in its
//   last component, that file is deleted and a new empty one made in its
//   place (which ext4 most often gives the freed inode number).
// - MORVEX_RACE_LATER_PATH, MORVEX_RACE_LATER_VALUE: right after the first
//   read of user.DOSATTRIB returns, stores LATER_VALUE as VALUE_PATH's.
// - MORVEX_RACE_REMOUNT_RO: at the first O_PATH open of a name ending in
//   MORVEX_RACE_AT, the bind mount at that path is made read-only.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <string.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

static void race_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *from = getenv("MORVEX_RACE_FROM");
    const char *to = getenv("MORVEX_RACE_TO");
    if (from == nullptr || to == nullptr)
        return;
    int saved_errno = errno;
    if (rename(from, to) != 0) {
        // A directory cannot replace a file in one rename, nor a file a
        // directory: the name is freed first.
        if (errno == ENOTDIR)
            unlink(to);
        else if (errno == EISDIR)
            rmdir(to);
        if (rename(from, to) != 0)
            perror("race_shim: rename");
    }
    errno = saved_errno;
}

template <typename F>
static F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

static bool ends_in(const char *path, const char *name)
{
    size_t p = strlen(path), n = strlen(name);
    return p >= n && strcmp(path + p - n, name) == 0 && (p == n || path[p - n - 1] == '/');
}

// Stores `value` as `path`'s user.DOSATTRIB, as another program would, past
// the shim's own hooks; the program's errno stays as it was.
static void store_value(const char *path, const char *value)
{
    int saved_errno = errno;
    auto real_setxattr =
        next<int (*)(const char *, const char *, const void *, size_t, int)>("setxattr");
    if (real_setxattr(path, "user.DOSATTRIB", value, strlen(value), 0) != 0)
        perror("race_shim: setxattr");
    errno = saved_errno;
}

static void value_once(const char *opened)
{
    static bool done = false;
    const char *path = getenv("MORVEX_RACE_VALUE_PATH");
    const char *value = getenv("MORVEX_RACE_VALUE");
    const char *at = getenv("MORVEX_RACE_AT");
    if (done || path == nullptr || value == nullptr || (at != nullptr && !ends_in(opened, at)))
        return;
    done = true;
    store_value(path, value);
}

static void recreate_once(const char *opened)
{
    static bool done = false;
    const char *path = getenv("MORVEX_RACE_RECREATE");
    if (done || path == nullptr)
        return;
    const char *last = strrchr(path, '/');
    if (!ends_in(opened, last ? last + 1 : path))
        return;
    done = true;
    int saved_errno = errno;
    if (unlink(path) != 0)
        perror("race_shim: unlink");
    int fd = next<int (*)(const char *, int, ...)>("open")(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0)
        perror("race_shim: create");
    else
        close(fd);
    errno = saved_errno;
}

// After the first read of the attributes, another program changes them.
static void later_value_once(const char *name)
{
    static bool done = false;
    const char *path = getenv("MORVEX_RACE_LATER_PATH");
    const char *value = getenv("MORVEX_RACE_LATER_VALUE");
    if (done || path == nullptr || value == nullptr || strcmp(name, "user.DOSATTRIB") != 0)
        return;
    done = true;
    store_value(path, value);
}

static void remount_once(const char *opened)
{
    // Opens come from several threads at once: one alone remounts.
    static bool done = false;
    const char *path = getenv("MORVEX_RACE_REMOUNT_RO");
    const char *at = getenv("MORVEX_RACE_AT");
    if (path == nullptr || (at != nullptr && !ends_in(opened, at)) ||
        __atomic_exchange_n(&done, true, __ATOMIC_SEQ_CST))
        return;
    int saved_errno = errno;
    // A write under way on another thread holds the mount writable: busy
    // until it ends.
    int tries = 0;
    while (mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        if (errno != EBUSY || ++tries == 100000) {
            perror("race_shim: remount");
            break;
        }
    }
    errno = saved_errno;
}

static mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

extern "C" {

// openat and openat64 are one call under two names.
static int open_beside(const char *real_name, int dir_fd, const char *path, int flags,
                       va_list args)
{
    mode_t mode = mode_argument(flags, args);
    if (flags & O_PATH) {
        race_once();
        value_once(path);
        recreate_once(path);
        remount_once(path);
    }
    return next<int (*)(int, const char *, int, ...)>(real_name)(dir_fd, path, flags, mode);
}

int openat(int dir_fd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = open_beside("openat", dir_fd, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir_fd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = open_beside("openat64", dir_fd, path, flags, args);
    va_end(args);
    return fd;
}

int chmod(const char *path, mode_t mode)
{
    race_once();
    return next<int (*)(const char *, mode_t)>("chmod")(path, mode);
}

int fchmodat(int dir_fd, const char *path, mode_t mode, int flags)
{
    race_once();
    return next<int (*)(int, const char *, mode_t, int)>("fchmodat")(dir_fd, path, mode, flags);
}

int setxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    race_once();
    return next<int (*)(const char *, const char *, const void *, size_t, int)>("setxattr")(
        path, name, value, size, flags);
}

int lsetxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    race_once();
    return next<int (*)(const char *, const char *, const void *, size_t, int)>("lsetxattr")(
        path, name, value, size, flags);
}

// Whether this read of `name` is the one the victim's name holds a link
// during; then the link is put in, and link_out takes it away again.
static bool link_in(const char *name)
{
    static bool done = false;
    const char *victim = getenv("MORVEX_RACE_VICTIM");
    const char *link_to = getenv("MORVEX_RACE_LINK_TO");
    if (done || victim == nullptr || link_to == nullptr || strcmp(name, "user.DOSATTRIB") != 0)
        return false;
    done = true;
    char away[4096];
    snprintf(away, sizeof away, "%s.away", victim);
    if (rename(victim, away) != 0 || symlink(link_to, victim) != 0)
        perror("race_shim: link in");
    return true;
}

static void link_out()
{
    const char *victim = getenv("MORVEX_RACE_VICTIM");
    char away[4096];
    snprintf(away, sizeof away, "%s.away", victim);
    int saved_errno = errno;
    if (unlink(victim) != 0 || rename(away, victim) != 0)
        perror("race_shim: link out");
    errno = saved_errno;
}

ssize_t getxattr(const char *path, const char *name, void *value, size_t size)
{
    auto real = next<ssize_t (*)(const char *, const char *, void *, size_t)>("getxattr");
    if (!link_in(name)) {
        ssize_t n = real(path, name, value, size);
        later_value_once(name);
        return n;
    }
    ssize_t n = real(path, name, value, size);
    link_out();
    return n;
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
    auto real = next<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr");
    if (!link_in(name)) {
        ssize_t n = real(fd, name, value, size);
        later_value_once(name);
        return n;
    }
    ssize_t n = real(fd, name, value, size);
    link_out();
    return n;
}

int fchmod(int fd, mode_t mode)
{
    race_once();
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    race_once();
    return next<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr")(
        fd, name, value, size, flags);
}

int fremovexattr(int fd, const char *name)
{
    race_once();
    return next<int (*)(int, const char *)>("fremovexattr")(fd, name);
}

int removexattr(const char *path, const char *name)
{
    race_once();
    return next<int (*)(const char *, const char *)>("removexattr")(path, name);
}

int lremovexattr(const char *path, const char *name)
{
    race_once();
    return next<int (*)(const char *, const char *)>("lremovexattr")(path, name);
}

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#define SYS_getxattrat 464
#define SYS_removexattrat 466
#endif

// fchmodat2 and the *xattrat calls have no C library wrapper yet: programs
// reach them through syscall.
long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(args, long);
    va_end(args);
    auto real = next<long (*)(long, ...)>("syscall");
    if (number == SYS_fchmodat2 || number == SYS_setxattrat || number == SYS_removexattrat)
        race_once();
    if (number == SYS_getxattrat && link_in(reinterpret_cast<const char *>(a[3]))) {
        long n = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
        link_out();
        return n;
    }
    if (number == SYS_getxattrat) {
        long n = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
        later_value_once(reinterpret_cast<const char *>(a[3]));
        return n;
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"
