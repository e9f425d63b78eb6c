// The mode ntfs3 gives a file when it reads it from the disk: its own WSL
// mode ($LXMOD) where it holds one, else the mount's file mask, and in either
// case no write bit where read-only is set. The driver's attribute write
// changes only the mode in memory, so this is what the file shows again once
// the inode is read anew (a remount).
#ifndef MORVEX_NTFS3_MODE_H
#define MORVEX_NTFS3_MODE_H

#include <sys/types.h>

#include "attr_store.h"

// The permission bits (07777) the inode reads with where read-only is clear;
// false where its WSL mode cannot be read, or where it holds none and its
// mount's file mask cannot be told (a mount that took the mounter's umask
// shows none). System calls alone, on the stack: a put-back in a signal
// handler comes here.
bool ntfs3_mode_without_read_only(const store_inode &inode, mode_t *mode);

// The file mask ("fmask=") an ntfs3 mount of device `dev` was given, from
// the super options of one line of /proc/self/mountinfo; false where the
// line is of another device or file system, or names no mask.
bool ntfs3_fmask_in_mountinfo_line(const char *line, dev_t dev, mode_t *fmask);

#endif
