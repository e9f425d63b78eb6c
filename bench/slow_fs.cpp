// A FUSE file system that passes every call through to a directory and
// waits a fixed time before answering, as a file server across a network
// would: what it measures is how many calls a program keeps in flight.
//
//     slow_fs BACKING_DIR MOUNT_POINT DELAY_US [fuse options]
//
// The kernel caches nothing (timeouts 0), so each look-up reaches it.
#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// Both values are set in main before fuse_main starts any worker thread and are only read
// afterwards, so the handlers share them without a lock.
static int backing_fd = -1;
static long delay_us = 0;

// A path below the mount point as a path below the backing directory.
static const char *below(const char *path)
{
    // The leading slash must go, because the *at calls ignore backing_fd when given an absolute
    // path. So "/a/b" becomes "a/b", and the mount's root "/", which would leave an empty string,
    // becomes "." for the backing directory itself.
    return path[1] == '\0' ? "." : path + 1;
}

static void wait_a_while()
{
    // Splits microseconds into whole seconds and nanoseconds, since nanosleep refuses a nanosecond
    // part of a full second or more: 1500000 gives 1 s and 500000000 ns. Only the calling thread
    // sleeps, so requests served by other threads wait side by side.
    struct timespec t = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

static int result(int r)
{
    // FUSE handlers report failure as a negative errno, while system calls return -1 and set
    // errno. Zero and positive results, such as byte counts, pass through unchanged. It has to run
    // straight after the call, before anything else can alter errno.
    return r < 0 ? -errno : r;
}

// Extended attributes by path, without following a last link.
static char *backing_path(const char *path, char *out, size_t size)
{
    // truncate and the l*xattr calls take no directory descriptor, so the path goes through the
    // /proc link of backing_fd: with descriptor 3, "/a" becomes "/proc/thread-self/fd/3/a".
    snprintf(out, size, "/proc/thread-self/fd/%d/%s", backing_fd, below(path));
    return out;
}

static void *slow_init(struct fuse_conn_info *, struct fuse_config *cfg)
{
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // Passes on the inode numbers that getattr and readdir fill in, instead of numbers libfuse
    // would make up, so programs see the backing directory's own.
    cfg->use_ino = 1;
    return nullptr;
}

static int slow_getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    wait_a_while();
    return result(fstatat(backing_fd, below(path), st, AT_SYMLINK_NOFOLLOW));
}

static int slow_readlink(const char *path, char *buf, size_t size)
{
    wait_a_while();
    // readlinkat writes no terminating NUL, so one byte of the buffer is held back for it. A
    // longer target is cut to fit, and success is 0 rather than the length.
    ssize_t n = readlinkat(backing_fd, below(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int slow_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t,
                        struct fuse_file_info *, enum fuse_readdir_flags)
{
    // One delay covers the whole listing, however many entries it has; a look-up of each entry
    // afterwards pays its own.
    wait_a_while();
    // A fresh descriptor for each listing gives it its own read position, so listings running at
    // once do not disturb each other.
    int fd = openat(backing_fd, below(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds, so on failure it must be
        // closed here; otherwise closedir does it.
        close(fd);
        return -errno;
    }
    while (struct dirent *d = readdir(dir)) {
        struct stat st = {};
        st.st_ino = d->d_ino;
        // Only the type bits are known from the directory read. The permission bits stay 0, and
        // without the readdir-plus flag this is no full stat.
        st.st_mode = static_cast<mode_t>(DTTOIF(d->d_type));
        // Offset 0 tells libfuse to gather the whole directory in one call, which is why the
        // handler ignores its own offset argument. A nonzero return means that the buffer takes no
        // more.
        if (fill(buf, d->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
    }
    closedir(dir);
    return 0;
}

static int slow_mknod(const char *path, mode_t mode, dev_t dev)
{
    wait_a_while();
    return result(mknodat(backing_fd, below(path), mode, dev));
}

static int slow_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    wait_a_while();
    int fd = openat(backing_fd, below(path), fi->flags, mode);
    if (fd < 0)
        return -errno;
    // The backing descriptor travels in fh, where read, write and release pick it up without
    // resolving the path again.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

static int slow_open(const char *path, struct fuse_file_info *fi)
{
    wait_a_while();
    int fd = openat(backing_fd, below(path), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

static int slow_release(const char *, struct fuse_file_info *fi)
{
    // Closes what open or create stored, once the last reference to that open file is gone. It
    // does not wait, so closing adds no delay to the measurement.
    close(static_cast<int>(fi->fh));
    return 0;
}

static int slow_mkdir(const char *path, mode_t mode)
{
    wait_a_while();
    return result(mkdirat(backing_fd, below(path), mode));
}

static int slow_unlink(const char *path)
{
    wait_a_while();
    return result(unlinkat(backing_fd, below(path), 0));
}

static int slow_rmdir(const char *path)
{
    wait_a_while();
    return result(unlinkat(backing_fd, below(path), AT_REMOVEDIR));
}

static int slow_symlink(const char *target, const char *path)
{
    wait_a_while();
    return result(symlinkat(target, backing_fd, below(path)));
}

static int slow_rename(const char *from, const char *to, unsigned int flags)
{
    wait_a_while();
    // Flags such as RENAME_NOREPLACE ask for guarantees that plain renameat cannot give, so they
    // are refused rather than ignored.
    if (flags)
        return -EINVAL;
    return result(renameat(backing_fd, below(from), backing_fd, below(to)));
}

static int slow_chmod(const char *path, mode_t mode, struct fuse_file_info *)
{
    wait_a_while();
    return result(fchmodat(backing_fd, below(path), mode, 0));
}

static int slow_truncate(const char *path, off_t size, struct fuse_file_info *)
{
    wait_a_while();
    char p[4200];
    return result(truncate(backing_path(path, p, sizeof p), size));
}

static int slow_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *)
{
    wait_a_while();
    return result(utimensat(backing_fd, below(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int slow_setxattr(const char *path, const char *name, const char *value, size_t size,
                         int flags)
{
    wait_a_while();
    char p[4200];
    return result(lsetxattr(backing_path(path, p, sizeof p), name, value, size, flags));
}

static int slow_getxattr(const char *path, const char *name, char *value, size_t size)
{
    wait_a_while();
    char p[4200];
    // A size of 0 asks only for the value's length, which comes back as a positive result; the
    // listing of names below works the same way.
    return result(static_cast<int>(lgetxattr(backing_path(path, p, sizeof p), name, value, size)));
}

static int slow_listxattr(const char *path, char *list, size_t size)
{
    wait_a_while();
    char p[4200];
    return result(static_cast<int>(llistxattr(backing_path(path, p, sizeof p), list, size)));
}

static int slow_removexattr(const char *path, const char *name)
{
    wait_a_while();
    char p[4200];
    return result(lremovexattr(backing_path(path, p, sizeof p), name));
}

static int slow_read(const char *, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    wait_a_while();
    // pread takes the offset with the call and leaves the descriptor's position alone, so parallel
    // reads of one open file do not interfere. A short count or 0 at the end of the file is passed
    // on.
    return result(static_cast<int>(pread(static_cast<int>(fi->fh), buf, size, offset)));
}

static int slow_write(const char *, const char *buf, size_t size, off_t offset,
                      struct fuse_file_info *fi)
{
    wait_a_while();
    return result(static_cast<int>(pwrite(static_cast<int>(fi->fh), buf, size, offset)));
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s BACKING_DIR MOUNT_POINT DELAY_US [fuse options]\n", argv[0]);
        return 2;
    }
    // Opened before fuse_main, which changes to the root directory when it goes into the
    // background: a relative BACKING_DIR still holds through the descriptor.
    backing_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    delay_us = atol(argv[3]);

    struct fuse_operations ops = {};
    ops.init = slow_init;
    ops.getattr = slow_getattr;
    ops.readlink = slow_readlink;
    ops.readdir = slow_readdir;
    ops.mknod = slow_mknod;
    ops.create = slow_create;
    ops.open = slow_open;
    ops.release = slow_release;
    ops.mkdir = slow_mkdir;
    ops.unlink = slow_unlink;
    ops.rmdir = slow_rmdir;
    ops.symlink = slow_symlink;
    ops.rename = slow_rename;
    ops.chmod = slow_chmod;
    ops.truncate = slow_truncate;
    ops.utimens = slow_utimens;
    ops.setxattr = slow_setxattr;
    ops.getxattr = slow_getxattr;
    ops.listxattr = slow_listxattr;
    ops.removexattr = slow_removexattr;
    ops.read = slow_read;
    ops.write = slow_write;

    // argv for fuse: program, mount point, then the options given.
    char *fuse_argv[64];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    fuse_argv[fuse_argc++] = argv[2];
    // Stops at 63 entries so that the closing null pointer still fits in the array of 64.
    for (int i = 4; i < argc && fuse_argc < 63; i++)
        fuse_argv[fuse_argc++] = argv[i];
    fuse_argv[fuse_argc] = nullptr;
    return fuse_main(fuse_argc, fuse_argv, &ops, nullptr);
}
