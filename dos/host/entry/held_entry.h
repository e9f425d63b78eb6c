// The one way to an entry of a run that changes attributes, whichever path
// reaches it (the command's turn, a write ahead, a put-back): open, identity,
// read, write, hold, put back or close, in that order (held_entry.cpp).
#ifndef MORVEX_HELD_ENTRY_H
#define MORVEX_HELD_ENTRY_H

#include <stdint.h>
#include <sys/stat.h>

#include "attr_store.h"
#include "host_attr.h"

// An entry of a run that changes attributes, held open (O_PATH, not
// following a link) from the read of its word until its line is out, so
// that the stat and the value the word is made from, the write, and a
// put-back all reach the one inode.
struct held_entry {
    int fd = -1;
    bool writable = false;  // the inode its look-up found, and no link
    bool opened = false;    // `fd` is open for reading (a file or directory on a local
                            // disk the caller may read, or any without /proc), else O_PATH
    int path_fd = -1;       // with `opened`, the O_PATH descriptor it was opened through,
                            // closed with it
    bool needs_proc = false;  // held by O_PATH alone where /proc is not there: read by its
                              // name, never written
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

// Opens `name` of `dir_fd` for `held`, checks that it is the inode `listed`
// was looked up as (device, number, type and birth), and reads its word
// through it: -1 when the name is gone or cannot be read. Another inode at
// the name is read, never written. A link is read as its target, by `path`,
// and held as never to be written. A regular file or directory of a local
// disk is opened again for reading through the first descriptor (the same
// inode), so that its reads and writes need no walk of /proc; that open is
// seen by inotify and fanotify watchers and breaks a write lease, which is
// why it is made nowhere else. Without /proc any file or directory is opened
// again at its name, and kept only where it is the inode held.
int16_t read_held_attr(int dir_fd, const char *name, const char *path, const host_entry &listed,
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

// Writes `word` to the entry `name` of `dir_fd` by the same sequence, held
// only for the write: the entry must still be the inode `entry` was looked up
// as and still read as `word_read`; 0 on success, -1
// when refused, and then the entry (and whatever now holds its name) is as it
// was.
int16_t write_entry_attr(int dir_fd, const char *name, const host_entry &entry, uint16_t word,
                         int32_t word_read);

#endif
