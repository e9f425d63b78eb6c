// Whether this process may change an entry's attributes at all: it owns the
// entry, or holds CAP_FOWNER. Asked before any call that changes anything,
// so that a refused change makes no write, not even one it would undo.
#ifndef MORVEX_CALLER_RIGHTS_H
#define MORVEX_CALLER_RIGHTS_H

#include <sys/stat.h>

bool caller_may_change(const struct stat &st);

// Whether the kernel's own rule for a change of mode grants it to this
// caller on the inode of stat `st`: the caller's file system uid is its
// owner, or the caller holds CAP_FOWNER and its namespace maps the owner's
// uid and gid (an unmapped id reads as the overflow id, which proves
// nothing).
bool mode_write_proven(const struct stat &st);

#endif
