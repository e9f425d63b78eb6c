// A directory on a FAT volume mounted by Linux, read as DOS reads it.
#ifndef MORVEX_FAT_DIR_H
#define MORVEX_FAT_DIR_H

#include "host_dir.h"

// Reads the directory open as `dir_fd` when it is on a vfat or msdos mount:
// its entries in the order they stand on the volume, each with the 8.3 name
// stored there, as the characters the mount hands out in UTF-8, "." and ".."
// among them where the directory has them (every directory but the volume's
// root). Each entry's host name is one the driver finds that entry alone
// by: its long name, else its short name as the mount shows it; empty where
// other entries hold both. 1 when read; 0 when the directory is not on such
// a mount, or holds a short name without the 8.3 shape, and is to be read as
// any other; -1 when it cannot be read.
int read_fat_dir_at(int dir_fd, dir_listing *out);

#endif
