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

// The driver's attribute byte of the entry (its directory bit included) into
// `*word`, or -1 there when the entry cannot be opened for reading or the
// driver refuses. False, and `*word` untouched, when the driver has no
// attribute ioctls (ENOTTY: the exFAT driver of older kernels, Debian 12's
// 6.1 among them): from then on the volume counts as not FAT, and the caller
// reads the entry as on any other file system.
bool read_fat_attr(const char *host_path, int16_t *word);

// Stores `word` (read-only, hidden, system, archive only) as the entry's
// attribute byte; the driver keeps the volume and directory bits itself and
// loses 0x40 and 0x80. `*result` is 0 on success and -1 when refused (a
// symbolic link, not the owner, a read-only mount, the root directory), and
// then the entry is as it was. False, as for read_fat_attr, when the driver
// has no attribute ioctls.
bool write_fat_attr(const char *host_path, uint16_t word, int16_t *result);

#endif
