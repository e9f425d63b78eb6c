// DOS attribute words of host entries, read and written through the store of
// the entry's volume (attr_store.h), with the rules every store shares: a
// link reads as its target and is never written through, only read-only,
// hidden, system and archive can be written, and a write reaches the inode
// that was read or nothing.
#ifndef MORVEX_HOST_ATTR_H
#define MORVEX_HOST_ATTR_H

#include <stdint.h>
#include <sys/stat.h>

// An entry as it was looked up.
struct host_entry {
    bool stat_ok;    // `st` holds the entry (the target, for a link)
    bool is_link;    // the entry itself is a symbolic link
    struct stat st;
    dev_t dev;       // the identity of the entry itself, not of a link's target
    ino_t ino;
    mode_t type;     // S_IFMT bits
};

// The directory of /proc where a descriptor's number reaches its file. Each
// thread has its own, so that threads reaching files this way side by side
// do not wait on one another's look-ups of the process.
const char *proc_fd_dir();

// Looks up `name` in the directory `dir_fd` (AT_FDCWD: a path from the working
// directory): a link as what it points to, a dangling link as failed.
void stat_entry_at(int dir_fd, const char *name, host_entry *out);

// The attribute word of the entry, reached by `path`, or -1 when it cannot be
// read.
int16_t read_entry_attr(const char *path, const host_entry &entry);

// Writes `word` to the entry `name` of `dir_fd`, which must still be the inode
// `entry` was looked up as; 0 on success, -1 when refused, and then the entry
// (and whatever now holds its name) is as it was.
int16_t write_entry_attr(int dir_fd, const char *name, const host_entry &entry, uint16_t word);

#endif
