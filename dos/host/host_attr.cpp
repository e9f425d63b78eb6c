#include "host_attr.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "inode_write.h"
#include "refusal_report.h"
#include "services.h"
#include "volume_magic.h"


const char *proc_fd_dir()
{
    static const char *const dir =
        access("/proc/thread-self/fd/", X_OK) == 0 ? "/proc/thread-self/fd/" : "/proc/self/fd/";
    return dir;
}

static constexpr unsigned identity_mask = STATX_BASIC_STATS | STATX_BTIME;

static void stat_from_statx(const struct statx &x, struct stat *st)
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

// The file handle of `name` of `dir_fd` (flags: AT_EMPTY_PATH for the
// descriptor itself) on device `dev`, its type first; none where the volume
// gives none.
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

// The stat and birth of `name` of `dir_fd` (AT_EMPTY_PATH: of the
// descriptor), not following a link. Without a birth time the file handle
// is asked for only with `handle_wanted`: where the listing got none, there
// is none to compare.
static bool identity_at(int dir_fd, const char *name, int flags, bool handle_wanted,
                        struct stat *st, entry_birth *birth)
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

static int16_t read_entry_attr(const char *path, const host_entry &entry)
{
    if (!entry.stat_ok) {
        errno = entry.stat_error;
        return -1;
    }
    store_entry at{path, &entry.st};
    return store_for(at).read_word(at);
}

// The thread's own descriptor directory of /proc, opened once (O_PATH: it
// reads nothing) and closed when the thread ends. From it a descriptor's
// link is one step, which the kernel walks at a fraction of the whole path's
// cost. -2 until asked, -1 where it cannot be opened.
static thread_local int own_fd_dir = -2;

static void close_fd_dir(void *dir_plus_one)
{
    close(static_cast<int>(reinterpret_cast<intptr_t>(dir_plus_one)) - 1);
}

static int thread_fd_dir()
{
    if (own_fd_dir != -2)
        return own_fd_dir;
    static pthread_key_t key;
    static const bool key_made = pthread_key_create(&key, close_fd_dir) == 0;
    int dir = key_made ? open(proc_fd_dir(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0 && pthread_setspecific(key, reinterpret_cast<void *>(intptr_t{dir} + 1)) != 0) {
        close(dir);
        dir = -1;
    }
    own_fd_dir = dir;
    return dir;
}

// The link of a descriptor in /proc, one step from `dir` (the thread's own
// descriptor directory, or -1: the whole path alone), made without the C
// library's formatting, which a signal handler may not use.
struct fd_link_text {
    char path[48];
    fd_link link;
};

static void fd_link_of(int fd, int dir, fd_link_text *out)
{
    const char *prefix = proc_fd_dir();
    size_t n = 0;
    while (prefix[n] != '\0' && n < sizeof out->path - 12) {
        out->path[n] = prefix[n];
        n++;
    }
    out->link.path = out->path;
    out->link.dir = dir;
    out->link.name = out->path + n;
    char digits[12];
    size_t d = 0;
    unsigned value = static_cast<unsigned>(fd);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (d > 0)
        out->path[n++] = digits[--d];
    out->path[n] = '\0';
}

// Writes `word` to the inode held as `fd` (`opened`: open for reading, not
// O_PATH), from its stat and value right now: those `fresh` kept, read
// through `fd` just before, or read here, and then only where the word read
// is still `word_read`.
static int16_t write_inode(int fd, bool opened, const held_entry *fresh, uint16_t word,
                           int32_t word_read, prior_state *before)
{
    fd_link_text link;
    fd_link_of(fd, thread_fd_dir(), &link);
    struct stat own;
    store_value value_now;
    int16_t word_now = -1;
    if (fresh == nullptr) {
        if (fstat(fd, &own) != 0 || S_ISLNK(own.st_mode))
            return -1;
        store_entry at{link.path, &own, opened ? fd : -1, &link.link, &value_now};
        word_now = store_for(at).read_word(at);
        // Another program changed the entry since the word the change was
        // made from: its change stands.
        if (word_read != no_word_read && word_now != word_read) {
            errno = refused_changed_since;
            return -1;
        }
    }
    const struct stat &st = fresh != nullptr ? fresh->st : own;
    // A caller who may not change the entry makes no call that changes
    // anything, not even one it would take back.
    if (!caller_may_change(st)) {
        errno = EPERM;
        return -1;
    }
    const store_value *kept = fresh != nullptr ? (fresh->value.kept ? &fresh->value : nullptr)
                                               : (value_now.kept ? &value_now : nullptr);
    store_inode inode{fd, link.link, &st, opened, kept};
    store_entry at{link.path, &st, opened ? fd : -1, &link.link};
    const attr_store &store = store_for(at);
    if (before == nullptr)
        return store.write_word(inode, word);
    before->dev = st.st_dev;
    before->ino = st.st_ino;
    before->store = &store;
    before->written = word;
    before->mode = st.st_mode;
    before->mode_after = st.st_mode;
    before->word = fresh != nullptr ? fresh->word : word_now;
    if (store.write_word_noting != nullptr)
        return store.write_word_noting(inode, word, before);
    before->recorded.store(before->word != -1);
    int16_t result = store.write_word(inode, word);
    if (result != 0)
        before->recorded.store(false);
    return result;
}

// The reason a word is refused before any call: DOS's, for a word with a
// bit beside read-only, hidden, system and archive (a directory's).
static int16_t refuse_word(uint16_t word)
{
    errno = (word & attr_directory) ? EISDIR : EINVAL;
    return -1;
}

// Whether the inode held as `fd`, opened at the entry's name without
// following a link, is the entry the listing looked up; its stat in `st`.
static bool is_entry_listed(int fd, struct stat *st, const host_entry &entry)
{
    entry_birth now;
    return identity_at(fd, "", AT_EMPTY_PATH, entry.birth.handle_length != 0, st, &now) &&
           st->st_dev == entry.dev &&
           st->st_ino == entry.ino && (st->st_mode & S_IFMT) == entry.type &&
           same_birth(entry.birth, now);
}

int16_t write_entry_attr(int dir_fd, const char *name, const host_entry &entry, uint16_t word,
                         int32_t word_read)
{
    // DOS refuses any other bit, the directory bit among them; a link is
    // never written through.
    if (word & ~attr_changeable)
        return refuse_word(word);
    if (!entry.stat_ok || entry.is_link) {
        errno = entry.is_link ? refused_link : entry.stat_error;
        return -1;
    }
    int fd = openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int16_t result = -1;
    // Whatever took the name since the entry was read is left alone.
    if (is_entry_listed(fd, &st, entry))
        result = write_inode(fd, false, nullptr, word, word_read, nullptr);
    else
        errno = ENOENT;
    int error = errno;
    close(fd);
    errno = error;
    return result;
}

int16_t read_listed_attr(int dir_fd, const char *name, host_entry *out)
{
    out->stat_ok = false;
    out->is_link = false;
    if (name[0] == '\0') {
        errno = out->stat_error = refused_no_own_name;
        return -1;
    }
    // Following a link: a link reads as its target, a dangling one fails.
    int fd = openat(dir_fd, name, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        out->stat_error = errno;
        return -1;
    }
    int16_t word = -1;
    struct statx x;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) == 0) {
        stat_from_statx(x, &out->st);
        out->stat_ok = true;
        out->dev = out->st.st_dev;
        out->ino = out->st.st_ino;
        out->type = out->st.st_mode & S_IFMT;
        fd_link_text link;
        fd_link_of(fd, thread_fd_dir(), &link);
        store_entry at{link.path, &out->st, -1, &link.link};
        word = store_for(at).read_word(at);
    }
    close(fd);
    return word;
}

// Local disks, whose stores take a descriptor open for reading: there an
// open reaches no server or daemon and holds nothing a peer would wait on.
static const long disk_magics[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3, ext4
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
    F2FS_SUPER_MAGIC,
};

// Whether the inode held as `fd` (stat `st`) may be opened for reading in
// place of walking /proc for each of its calls. Each thread asks once per
// device.
static bool may_open_for_calls(int fd, const struct stat &st)
{
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return false;
    thread_local bool known = false;
    thread_local dev_t known_dev;
    thread_local bool known_answer;
    if (known && known_dev == st.st_dev)
        return known_answer;
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    bool disk = false;
    for (long magic : disk_magics)
        disk = disk || fs.f_type == magic;
    known = true;
    known_dev = st.st_dev;
    known_answer = disk;
    return disk;
}

int16_t read_held_attr(int dir_fd, const char *name, const char *path, const host_entry &listed,
                       held_entry *held, held_for next)
{
    release_held(held);
    if (!listed.stat_ok) {
        errno = listed.stat_error;
        return -1;
    }
    if (listed.is_link)
        return read_entry_attr(path, listed);
    // Asked first, so that the thread's directory does not sit between the
    // two descriptors of an entry.
    int fd_dir = thread_fd_dir();
    int fd = openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    held->fd = fd;
    struct stat &st = held->st;
    held->writable = is_entry_listed(fd, &st, listed);
    if (!held->writable && fstat(fd, &st) != 0)
        return -1;
    // Whatever took the name since it was listed is read, never written.
    if (S_ISLNK(st.st_mode)) {
        held->writable = false;
        return read_entry_attr(path, listed);
    }
    fd_link_text link;
    fd_link_of(fd, fd_dir, &link);
    if (held->writable && may_open_for_calls(fd, st)) {
        // Through the O_PATH descriptor's own link: the very inode held, a
        // name changed meanwhile or not. Where the caller may not read it, or
        // a lease or a watcher refuses, the O_PATH descriptor serves.
        int opened = open_link(link.link);
        if (opened >= 0) {
            held->path_fd = fd;
            held->fd = fd = opened;
            held->opened = true;
            fd_link_of(fd, fd_dir, &link);
        }
    }
    bool write_now = next == held_for::write_now && held->writable;
    store_entry at{link.path, &st, held->opened ? fd : -1, &link.link,
                   write_now ? &held->value : nullptr};
    held->word = store_for(at).read_word(at);
    held->read_kept = write_now;
    return held->word;
}

int16_t write_held_attr(const held_entry &held, uint16_t word, int32_t word_read,
                        prior_state *before)
{
    if (word & ~attr_changeable)
        return refuse_word(word);
    // Not the inode listed: a link, which is held unopened, or whatever took
    // the name since.
    if (!held.writable) {
        errno = held.fd < 0 ? refused_link : ENOENT;
        return -1;
    }
    return write_inode(held.fd, held.opened, held.read_kept ? &held : nullptr, word, word_read,
                       before);
}

void keep_only_identity(held_entry *held)
{
    if (held->path_fd >= 0) {
        close(held->fd);
        held->fd = held->path_fd;
        held->path_fd = -1;
        held->opened = false;
    }
    held->read_kept = false;
    held->value.kept = false;
}

// A descriptor opened through the O_PATH one most often takes the next
// number: then one call closes both.
void release_held(held_entry *held)
{
    bool both_closed = held->path_fd >= 0 && held->fd == held->path_fd + 1 &&
                       close_range(static_cast<unsigned>(held->path_fd),
                                   static_cast<unsigned>(held->fd), 0) == 0;
    if (!both_closed && held->path_fd >= 0)
        close(held->path_fd);
    if (!both_closed && held->fd >= 0)
        close(held->fd);
    held->path_fd = -1;
    held->fd = -1;
    held->writable = false;
    held->opened = false;
    held->read_kept = false;
    held->value.kept = false;
}

void put_back_held(const held_entry &held, const prior_state &before)
{
    if (held.fd < 0)
        return;
    struct stat st;
    if (fstat(held.fd, &st) != 0 || st.st_dev != before.dev || st.st_ino != before.ino)
        return;
    fd_link_text link;
    fd_link_of(held.fd, thread_fd_dir(), &link);
    store_entry at{link.path, &st, held.opened ? held.fd : -1, &link.link};
    int16_t now = before.store->read_word(at);
    if (now == -1)
        return;  // nothing is undone on a word nobody can read
    uint16_t changed = (static_cast<uint16_t>(before.word) ^ before.written) & attr_changeable;
    uint16_t still = changed & ~(static_cast<uint16_t>(now) ^ before.written);
    if (still == 0)
        return;
    store_inode inode{held.fd, link.link, &st, held.opened};
    bool untouched_since = static_cast<uint16_t>(now) == before.written &&
                           (st.st_mode & 07777) == (before.mode_after & 07777);
    if (untouched_since && before.store->put_back != nullptr) {
        before.store->put_back(inode, before);
        return;
    }
    uint16_t back = static_cast<uint16_t>((now & ~still) | (before.word & still)) & attr_changeable;
    before.store->write_word(inode, back);
}
