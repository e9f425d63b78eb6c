// An entry of a run that changes attributes, held from the read of its word
// until its line is out: its read, its write and a put-back.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "attr_store.h"
#include "entry_identity.h"
#include "held_entry.h"
#include "host_attr.h"
#include "inode_attr.h"
#include "inode_write.h"
#include "proc_links.h"
#include "refusal_report.h"
#include "services.h"
#include "volume_profile.h"
#include "xattr_calls.h"

// Whether the inode held as `fd` (stat `st`, reached by `link`) is opened
// for reading in place of walking /proc for each of its calls: a file or
// directory of a local disk, whose stores take a descriptor open for
// reading, where the kernel lacks the calls that reach a held descriptor one
// step from the thread's descriptor directory. Where it has them, another
// descriptor costs more than the steps, most of all where threads share
// the table of descriptors, whose every open and close takes its lock.
static bool may_open_for_calls(const struct stat &st, const fd_link_text &link)
{
    return (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !xattrat_calls_taken() &&
           profile_of_path(link.path, st.st_dev).local_disk;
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
    // Whatever took the name since it was looked up (a mount point on it, or
    // a file that took the name since, with the freed number or another) is
    // read, never written.
    held->writable = is_entry_listed(fd, &st, listed);
    if (!held->writable && fstat(fd, &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        held->writable = false;
        return read_entry_attr(path, listed);
    }
    fd_link_text link;
    fd_link_of(fd, fd_dir, &link);
    int opened = -1;
    if (held->writable && !fd_links_reachable() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        // Without /proc a held O_PATH descriptor reaches no attribute: the
        // inode is opened again at its name, and kept only where it is the
        // one held.
        opened = open_same_inode(dir_fd, name, O_NOFOLLOW, st);
    else if (held->writable && may_open_for_calls(st, link))
        // Through the O_PATH descriptor's own link: the very inode held, a
        // name changed meanwhile or not. Where the caller may not read it, or
        // a lease or a watcher refuses, the O_PATH descriptor serves. That
        // open is seen by inotify and fanotify watchers and breaks a write
        // lease, which is why it is made nowhere else.
        opened = open_link(link.link);
    if (opened >= 0) {
        held->path_fd = fd;
        held->fd = fd = opened;
        held->opened = true;
        fd_link_of(fd, fd_dir, &link);
    } else if (!fd_links_reachable()) {
        held->needs_proc = true;
        held->read_kept = false;
        held->word = read_at_name(dir_fd, name, st, AT_SYMLINK_NOFOLLOW);
        return held->word;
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
    if (held.needs_proc) {
        errno = refused_needs_proc;
        return -1;
    }
    return write_inode(held.fd, held.opened, held.read_kept ? &held : nullptr, word, word_read,
                       before);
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
    held_entry held;
    int16_t now = read_held_attr(dir_fd, name, name, entry, &held, held_for::write_now);
    int16_t result = -1;
    if (!held.writable && held.fd >= 0)
        errno = ENOENT;  // whatever took the name since is left alone
    else if (held.writable && word_read != no_word_read && now != word_read)
        errno = refused_changed_since;  // another program's change stands
    else if (held.writable)
        result = write_held_attr(held, word, now);
    int error = errno;
    release_held(&held);
    errno = error;
    return result;
}

void keep_only_identity(held_entry *held)
{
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
    held->needs_proc = false;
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
