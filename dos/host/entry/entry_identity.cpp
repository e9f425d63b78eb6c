#include "entry_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include "refusal_report.h"

static constexpr unsigned identity_mask = STATX_BASIC_STATS | STATX_BTIME;

void stat_from_statx(const struct statx &x, struct stat *st)
{
    *st = {};
    st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st->st_ino = x.stx_ino;
    st->st_mode = x.stx_mode;
    st->st_nlink = x.stx_nlink;
    st->st_uid = x.stx_uid;
    st->st_gid = x.stx_gid;
    st->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    st->st_size = static_cast<off_t>(x.stx_size);
    st->st_blksize = static_cast<blksize_t>(x.stx_blksize);
    st->st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
    st->st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
    st->st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
    st->st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
}

// The device a thread found last to give no file handles (FAT, NTFS and
// most network file systems): its entries are not asked for one again.
static thread_local bool handleless_known = false;
static thread_local dev_t handleless_dev;

// The file handle of `name` of `dir_fd` on device `dev`, its type first;
// none where the volume gives none.
static void handle_of(int dir_fd, const char *name, int flags, dev_t dev, entry_birth *birth)
{
    birth->handle_length = 0;
    if (handleless_known && handleless_dev == dev)
        return;
    union {
        struct file_handle handle;
        unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    } h;
    h.handle.handle_bytes = MAX_HANDLE_SZ;
    int mount_id;
    if (name_to_handle_at(dir_fd, name, &h.handle, &mount_id, flags) != 0) {
        if (errno == EOPNOTSUPP) {
            handleless_known = true;
            handleless_dev = dev;
        }
        return;
    }
    if (h.handle.handle_bytes + sizeof(int) > sizeof birth->handle)
        return;
    memcpy(birth->handle, &h.handle.handle_type, sizeof(int));
    memcpy(birth->handle + sizeof(int), h.handle.f_handle, h.handle.handle_bytes);
    birth->handle_length = static_cast<unsigned>(sizeof(int) + h.handle.handle_bytes);
}

bool identity_at(int dir_fd, const char *name, int flags, bool handle_wanted, struct stat *st,
                 entry_birth *birth)
{
    struct statx x;
    if (statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW, identity_mask, &x) != 0)
        return false;
    stat_from_statx(x, st);
    birth->has_time = (x.stx_mask & STATX_BTIME) != 0;
    birth->seconds = x.stx_btime.tv_sec;
    birth->nanoseconds = x.stx_btime.tv_nsec;
    if (birth->has_time || !handle_wanted)
        birth->handle_length = 0;
    else
        handle_of(dir_fd, name, flags, st->st_dev, birth);
    return true;
}

static bool same_birth(const entry_birth &listed, const entry_birth &now)
{
    if (listed.has_time)
        return now.has_time && now.seconds == listed.seconds &&
               now.nanoseconds == listed.nanoseconds;
    return listed.handle_length == now.handle_length &&
           memcmp(listed.handle, now.handle, listed.handle_length) == 0;
}

bool is_entry_listed(int fd, struct stat *st, const host_entry &entry)
{
    entry_birth now;
    return identity_at(fd, "", AT_EMPTY_PATH, entry.birth.handle_length != 0, st, &now) &&
           st->st_dev == entry.dev && st->st_ino == entry.ino &&
           (st->st_mode & S_IFMT) == entry.type && same_birth(entry.birth, now);
}

void stat_entry_at(int dir_fd, const char *name, host_entry *out)
{
    struct stat own;
    out->stat_ok = false;
    out->is_link = false;
    if (name[0] == '\0') {
        out->stat_error = refused_no_own_name;
        return;
    }
    if (!identity_at(dir_fd, name, 0, true, &own, &out->birth)) {
        out->stat_error = errno;
        return;
    }
    out->dev = own.st_dev;
    out->ino = own.st_ino;
    out->type = own.st_mode & S_IFMT;
    out->is_link = S_ISLNK(own.st_mode);
    if (!out->is_link) {
        out->st = own;
        out->stat_ok = true;
        return;
    }
    out->stat_ok = fstatat(dir_fd, name, &out->st, 0) == 0;
    out->stat_error = out->stat_ok ? 0 : errno;
}

int open_same_inode(int dir_fd, const char *name, int flags, const struct stat &held)
{
    int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino)
        return fd;
    close(fd);
    errno = ENOENT;
    return -1;
}
