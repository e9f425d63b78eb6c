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

// Called on a thread whose table of descriptors is its own, which nobody
// else's opens and closes wait on: from then on the descriptors its
// listing reads open are closed a batch at a time, and what is left of them
// with the thread.
void close_listed_in_batches();

// The word a write is checked against when no read came before it.
constexpr int32_t no_word_read = 0x10000;

#endif
