// The file systems the host binding tells apart, as statfs names them in
// f_type: the kernel's own constants, and the one its header lacks.
#ifndef MORVEX_VOLUME_MAGIC_H
#define MORVEX_VOLUME_MAGIC_H

#include <linux/magic.h>

// The ntfs3 driver ("ntfs" in its superblock, read backwards).
constexpr long ntfs3_magic = 0x7366746e;

#endif
