// Whether this process may change an entry's attributes at all: it owns the
// entry, or holds CAP_FOWNER. Asked before any call that changes anything,
// so that a refused change makes no write, not even one it would undo.
#ifndef MORVEX_CALLER_RIGHTS_H
#define MORVEX_CALLER_RIGHTS_H

#include <sys/stat.h>

bool caller_may_change(const struct stat &st);

#endif
