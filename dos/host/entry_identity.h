// Which inode an entry is: what a look-up found, and whether a descriptor
// opened later at its name holds that same inode.
#ifndef MORVEX_ENTRY_IDENTITY_H
#define MORVEX_ENTRY_IDENTITY_H

#include <sys/stat.h>

#include "host_attr.h"

// The stat and birth of `name` of `dir_fd` (flags AT_EMPTY_PATH: of the
// descriptor), not following a link. Without a birth time the file handle
// is asked for only with `handle_wanted`: where the listing got none, there
// is none to compare. With `may_skip_same`, whether a write that would store
// what the inode holds already may be left out: the inode is neither
// immutable nor append-only and its mount is writable, so that the host
// would take the write (the caller's own right is asked apart).
bool identity_at(int dir_fd, const char *name, int flags, bool handle_wanted, struct stat *st,
                 entry_birth *birth, bool *may_skip_same = nullptr);

// Whether the inode held as `fd`, opened at the entry's name without
// following a link, is the entry looked up as `entry`; its stat in `st`. An
// entry known from the directory read alone takes the birth found here.
bool is_entry_listed(int fd, struct stat *st, host_entry *entry, bool *may_skip_same = nullptr);

// Its stat, as statx gives it.
void stat_from_statx(const struct statx &x, struct stat *st);

#endif
