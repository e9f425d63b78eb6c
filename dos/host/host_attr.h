// DOS attribute words of host entries, read and written through the store of
// the entry's volume (attr_store.h), with the rules every store shares: a
// link reads as its target and is never written through, only read-only,
// hidden, system and archive can be written, and a write reaches the inode
// that was read or nothing.
#ifndef MORVEX_HOST_ATTR_H
#define MORVEX_HOST_ATTR_H

#include <stdint.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "proc_links.h"

// What a reused inode number cannot repeat: the inode's birth time where the
// volume keeps one (ext4 with 256-byte inodes, XFS, Btrfs, tmpfs), else its
// file handle, which holds the generation (ext4 with 128-byte inodes); on a
// volume with neither, nothing beyond the device, number and type.
struct entry_birth {
    bool has_time = false;
    int64_t seconds;
    uint32_t nanoseconds;
    unsigned handle_length = 0;
    unsigned char handle[32];
};

// An entry as it was looked up.
struct host_entry {
    bool stat_ok;    // `st` holds the entry (the target, for a link)
    int stat_error;  // else the errno of the look-up that failed
    bool is_link;    // the entry itself is a symbolic link
    struct stat st;
    dev_t dev;       // the identity of the entry itself, not of a link's target
    ino_t ino;
    mode_t type;     // S_IFMT bits
    entry_birth birth;
};

// Looks up `name` in the directory `dir_fd` (AT_FDCWD: a path from the working
// directory): a link as what it points to, a dangling link as failed.
void stat_entry_at(int dir_fd, const char *name, host_entry *out);

// The word of the entry `name` of `dir_fd` (a link: its target) for a line
// that changes nothing, with its stat in `out`: both from one look-up, so
// that they are of one file whatever takes the name meanwhile. -1 when it
// cannot be read.
int16_t read_listed_attr(int dir_fd, const char *name, host_entry *out);

// The word a write is checked against when no read came before it.
constexpr int32_t no_word_read = 0x10000;

// Writes `word` to the entry `name` of `dir_fd`, which must still be the inode
// `entry` was looked up as and still read as `word_read`; 0 on success, -1
// when refused, and then the entry (and whatever now holds its name) is as it
// was.
int16_t write_entry_attr(int dir_fd, const char *name, const host_entry &entry, uint16_t word,
                         int32_t word_read);

// An entry of a run that changes attributes, held open (O_PATH, not
// following a link) from the read of its word until its line is out, so
// that the stat and the value the word is made from, the write, and a
// put-back all reach the one inode.
struct held_entry {
    int fd = -1;
    bool writable = false;  // the inode the listing found, and no link
    bool opened = false;    // `fd` is open for reading (a file or directory on a local
                            // disk the caller may read), else O_PATH
    int path_fd = -1;       // with `opened`, the O_PATH descriptor it was opened through,
                            // closed with it
    // Kept by a read for a write at once: its stat and word, and the store's
    // value, all read through `fd`, which that write takes as its read.
    bool read_kept = false;
    struct stat st;
    int16_t word;
    store_value value;
};

// What follows the read of a held entry: a write at once, with no call
// between, which takes the stat and the value just read as the read right
// before it; or anything else, after which a write reads again.
enum class held_for { later, write_now };

// Opens `name` of `dir_fd` for `held` and reads its word through it: -1 when
// the name is gone or cannot be read. A link is read as its target, by `path`,
// and held as never to be written. A regular file or directory of a local
// disk is opened again for reading through the first descriptor (the same
// inode), so that its reads and writes need no walk of /proc; that open is
// seen by inotify and fanotify watchers and breaks a write lease, which is
// why it is made nowhere else.
int16_t read_held_attr(int dir_fd, const char *name, const char *path, host_entry *listed,
                       held_entry *held, held_for next = held_for::later);

// Writes `word` through `held`, from a stat and a value read through it right
// now: those its read kept for it (held_for::write_now), else read here, and
// then only where the word read is still `word_read`, the word the change was
// computed from: a change another program made since stands, and the write
// is refused. With `before`, what it held is recorded there to be put back.
// Closes nothing. 0, or -1 with the entry as it was (errno ENOSPC or EDQUOT
// when there was no room). A kept read serves one write: the caller keeps or
// releases the entry after it.
int16_t write_held_attr(const held_entry &held, uint16_t word, int32_t word_read,
                        prior_state *before = nullptr);

// After a write, what the read kept is let go; the descriptors stay open
// until the entry is released, for a put-back to go through.
void keep_only_identity(held_entry *held);

void release_held(held_entry *held);

// Undoes a write recorded in `before` through the entry written, held since:
// only the bits this run changed, and only those the entry still holds as
// this run wrote them; whatever another program changed since stands. Where
// nothing else changed, the store's record goes back byte for byte.
void put_back_held(const held_entry &held, const prior_state &before);

#endif
