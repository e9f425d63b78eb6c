// Which inode an entry is: what a look-up found, and whether a descriptor
// opened later at its name holds that same inode.
#ifndef MORVEX_ENTRY_IDENTITY_H
#define MORVEX_ENTRY_IDENTITY_H

#include <sys/stat.h>

#include "host_attr.h"

// The stat and birth of `name` of `dir_fd` (flags AT_EMPTY_PATH: of the
// descriptor), not following a link. Without a birth time the file handle
// is asked for only with `handle_wanted`: where the listing got none, there
// is none to compare.
bool identity_at(int dir_fd, const char *name, int flags, bool handle_wanted, struct stat *st,
                 entry_birth *birth);

// Whether the inode held as `fd`, opened at the entry's name without
// following a link, is the entry looked up as `entry`: its device, number,
// type and birth (time, else file handle) all; its stat in `st`.
bool is_entry_listed(int fd, struct stat *st, const host_entry &entry);

// Opens `name` of `dir_fd` for reading (O_NONBLOCK, O_NOCTTY, and `flags`:
// O_NOFOLLOW or 0) where it is still the inode of stat `held`, which the
// caller holds by another descriptor; -1 otherwise, errno ENOENT where the
// name reaches another inode now.
int open_same_inode(int dir_fd, const char *name, int flags, const struct stat &held);

// Its stat, as statx gives it.
void stat_from_statx(const struct statx &x, struct stat *st);

#endif
