// Writes through an inode held open with O_PATH, so that they reach that inode
// whatever happens to its name meanwhile.
#ifndef MORVEX_INODE_WRITE_H
#define MORVEX_INODE_WRITE_H

#include <sys/types.h>

#include "attr_store.h"

// Sets the mode bits (07777) of the inode.
bool set_inode_mode(const store_inode &inode, mode_t mode);

// Opens the inode a descriptor's link reaches for reading (O_NONBLOCK,
// O_NOCTTY), the shortest way; -1 when refused.
int open_link(const fd_link &link);

#endif
