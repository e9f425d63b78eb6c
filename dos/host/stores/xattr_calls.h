// Extended attribute calls on an entry or a held inode, each made the
// shortest way there is: through a descriptor open for reading; else one
// step from the thread's own descriptor directory of /proc (the *xattrat
// calls, Linux 6.13); else by the whole path. Each returns what the call it
// makes returns, errno included.
#ifndef MORVEX_XATTR_CALLS_H
#define MORVEX_XATTR_CALLS_H

#include <sys/types.h>

#include "attr_store.h"

// Whether the kernel takes the *xattrat calls, as far as a call has shown:
// where it does, a held O_PATH descriptor is reached one step from the
// thread's descriptor directory at less cost than opening it again.
bool xattrat_calls_taken();

ssize_t get_entry_xattr(const store_entry &entry, const char *name, void *buffer, size_t size);

ssize_t get_inode_xattr(const store_inode &inode, const char *name, void *buffer, size_t size);
int set_inode_xattr(const store_inode &inode, const char *name, const void *bytes, size_t length,
                    int flags);
int remove_inode_xattr(const store_inode &inode, const char *name);

#endif
