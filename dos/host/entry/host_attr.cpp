#include "host_attr.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>

#include "attr_store.h"
#include "caller_rights.h"
#include "entry_identity.h"
#include "inode_attr.h"
#include "proc_links.h"
#include "refusal_report.h"
#include "services.h"

int16_t read_entry_attr(const char *path, const host_entry &entry)
{
    if (!entry.stat_ok) {
        errno = entry.stat_error;
        return -1;
    }
    store_entry at{path, &entry.st};
    return store_for(at).read_word(at);
}

int16_t write_inode(int fd, bool opened, const held_entry *fresh,
                    uint16_t word, int32_t word_read, prior_state *before)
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
    store_inode inode{fd, link.link, &st, opened, kept, mode_write_proven(st)};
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

int16_t refuse_word(uint16_t word)
{
    errno = (word & attr_directory) ? EISDIR : EINVAL;
    return -1;
}

int16_t read_at_name(int dir_fd, const char *name, const struct stat &st, int stat_flags)
{
    fd_link by_name{"", dir_fd, name};
    store_entry at{"", &st, -1, &by_name};
    int16_t word = store_for(at).read_word(at);
    int error = errno;
    struct stat again;
    if (fstatat(dir_fd, name, &again, stat_flags) != 0 || again.st_dev != st.st_dev ||
        again.st_ino != st.st_ino) {
        errno = ENOENT;
        return -1;
    }
    errno = error;
    return word;
}

// Without /proc a held O_PATH descriptor reaches no attribute. A file or
// directory is read through a descriptor opened for reading, of the inode
// just looked up, so that the line is of one file; anything else, or any
// entry where no descriptor is left, is asked one step from the directory,
// and counts only where the name reaches the inode looked up before and
// after.
static int16_t read_listed_without_proc(int dir_fd, const char *name, host_entry *out)
{
    struct statx x;
    if (statx(dir_fd, name, 0, STATX_BASIC_STATS, &x) != 0) {
        out->stat_error = errno;
        return -1;
    }
    stat_from_statx(x, &out->st);
    bool by_descriptor = S_ISREG(out->st.st_mode) || S_ISDIR(out->st.st_mode);
    int fd = by_descriptor ? open_same_inode(dir_fd, name, 0, out->st) : -1;
    // Where the process may open no more files, the name serves too.
    if (by_descriptor && fd < 0 && errno != EMFILE && errno != ENFILE) {
        out->stat_error = errno;
        return -1;
    }
    if (fd >= 0) {
        if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) != 0) {
            out->stat_error = errno;
            close(fd);
            return -1;
        }
        stat_from_statx(x, &out->st);
        out->stat_ok = true;
        store_entry at{"", &out->st, fd};
        int16_t word = store_for(at).read_word(at);
        int error = errno;
        close(fd);
        errno = error;
        return word;
    }
    out->stat_ok = true;
    int16_t word = read_at_name(dir_fd, name, out->st, 0);
    if (word == -1 && errno == ENOENT)
        out->stat_ok = false;
    out->stat_error = errno;
    return word;
}

// A table of one thread's own gives each open the lowest number free, so
// that the descriptors of a batch lie one after another: one call closes
// each run of them.
static constexpr unsigned listed_batch = 64;

static thread_local struct listed_closes {
    bool batched = false;
    unsigned count = 0;
    int fds[listed_batch];
    void close_all()
    {
        std::sort(fds, fds + count);
        for (unsigned i = 0; i < count;) {
            unsigned j = i + 1;
            while (j < count && fds[j] == fds[j - 1] + 1)
                j++;
            if (j - i == 1 || close_range(static_cast<unsigned>(fds[i]),
                                          static_cast<unsigned>(fds[j - 1]), 0) != 0) {
                for (unsigned k = i; k < j; k++)
                    close(fds[k]);
            }
            i = j;
        }
        count = 0;
    }
    ~listed_closes() { close_all(); }
} listed;

void close_listed_in_batches()
{
    // The thread's descriptor directory first, so that it lies below the
    // batches and not in their midst.
    thread_fd_dir();
    listed.batched = true;
}

static void close_listed(int fd)
{
    if (!listed.batched) {
        close(fd);
        return;
    }
    listed.fds[listed.count++] = fd;
    if (listed.count == listed_batch)
        listed.close_all();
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
    int fd = fd_links_reachable() ? openat(dir_fd, name, O_PATH | O_CLOEXEC) : -1;
    // Without /proc, or where the process may open no more files, the way
    // that needs no held descriptor's link serves.
    if (fd < 0 && (!fd_links_reachable() || errno == EMFILE || errno == ENFILE)) {
        int16_t word = read_listed_without_proc(dir_fd, name, out);
        out->dev = out->st.st_dev;
        out->ino = out->st.st_ino;
        out->type = out->st.st_mode & S_IFMT;
        return word;
    }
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
    int error = errno;
    close_listed(fd);
    errno = error;
    return word;
}
