// What the host binding needs to know of a volume, found out with one look
// per device and shared by every room: which store keeps its attribute
// bits, which order its directories list in, whether it is a local disk,
// whether its calls wait on a server or a daemon, and what its driver does
// that others do not.
#ifndef MORVEX_VOLUME_PROFILE_H
#define MORVEX_VOLUME_PROFILE_H

#include <sys/types.h>

#include "attr_store.h"

// The order a directory's entries are listed in: ascending byte order of
// their host names, or the driver's own (NTFS's index, exFAT's directory),
// with the DOS names NTFS keeps where the driver hands them out (ntfs-3g).
enum class volume_order { by_name, driver, driver_with_dos_names };

struct volume_profile {
    long magic;                  // statfs's f_type
    const attr_store *store;     // null where a probe could not tell: asked again next time
    volume_order order;
    bool fat_listing;            // vfat, msdos: the driver hands out each entry's short name
    bool local_disk;             // an open reaches no server or daemon and holds nothing a peer
                                 // would wait on
    bool calls_wait;             // each call waits on a network or a FUSE daemon
    bool lookups_find_unlisted;  // ntfs3: a look-up finds entries by DOS names it never lists
    bool ntfs3g;
};

// The profile of the volume holding the directory open for reading as `fd`.
const volume_profile &profile_of_dir(int fd);

// The profile of the volume holding the file reached by `path` (a link:
// its target) on device `dev`; `open_fd`, where the file is open for
// reading, is asked in place of the path.
const volume_profile &profile_of_path(const char *path, dev_t dev, int open_fd = -1);

#endif
