// Read-only in the write bits of the mode, as Wine keeps it: set clears every
// write bit; clear gives the owner write, and group and others write where
// they may read, less the process's umask. A writable mode stays as it is.
#ifndef MORVEX_WRITE_BITS_H
#define MORVEX_WRITE_BITS_H

#include <sys/types.h>

mode_t mode_with_read_only(mode_t mode, bool read_only);

#endif
