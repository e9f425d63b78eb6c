// DOS attribute bytes on a FAT or exFAT file system mounted by Linux, where
// the byte lives in the directory entry and the driver shows it through
// FAT_IOCTL_GET_ATTRIBUTES and FAT_IOCTL_SET_ATTRIBUTES.
#ifndef MORVEX_FAT_ATTR_H
#define MORVEX_FAT_ATTR_H

#include <stdint.h>
#include <sys/stat.h>

// True when the entry at `host_path`, whose stat is `st` (the target, for a
// link), is on a FAT or exFAT file system. One statfs answers for every
// entry of the same device that follows, so a search asks once per
// directory; a failed statfs counts as "not FAT" and is asked again.
bool on_fat_volume(const char *host_path, const struct stat &st);

// The driver's attribute byte of the entry (its directory bit included), or
// -1 when the entry cannot be opened for reading or the driver refuses.
int16_t read_fat_attr(const char *host_path);

// Stores `word` (read-only, hidden, system, archive only) as the entry's
// attribute byte; the driver keeps the volume and directory bits itself.
// 0 on success; -1 when refused (a symbolic link, not the owner, a read-only
// mount, the root directory), and then the entry is as it was.
int16_t write_fat_attr(const char *host_path, uint16_t word);

#endif
