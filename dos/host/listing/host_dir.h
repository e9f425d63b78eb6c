// One host directory read whole: its names in ascending byte order, each with
// its 8.3 name; on a FAT volume, the volume's own names in its own order; on
// NTFS and exFAT, the driver's order, with the DOS names NTFS keeps where the
// driver hands them out.
#ifndef MORVEX_HOST_DIR_H
#define MORVEX_HOST_DIR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "name_blocks.h"
#include "names_behind.h"

struct dir_entry {
    uint32_t name_offset;  // into dir_listing::names; an empty host name reaches
                           // nothing (an entry no name of its own reaches)
    uint32_t read_index;   // its place in the order the directory was read in
    char short_name[13];   // the 8.3 name, or long_short_name: see dir_listing::short_name
};

// Stands first in dir_entry::short_name when the 8.3 name needs more than 12
// bytes: a FAT volume's short name with characters beyond ASCII.
constexpr char long_short_name = '\x01';

struct dir_listing {
    name_blocks names;  // every host name with its NUL (and a long 8.3 name after it)
    std::vector<dir_entry> entries;
    bool dots_listed = false;  // "." and ".." are among the entries where the directory has them

    const char *host_name(const dir_entry &entry) const { return names.at(entry.name_offset); }

    // The entry's 8.3 name; one of more than 12 bytes follows its host name in
    // `names`, so that the many entries of a host directory stay small.
    const char *short_name(const dir_entry &entry) const
    {
        if (entry.short_name[0] != long_short_name)
            return entry.short_name;
        const char *host = host_name(entry);
        return host + strlen(host) + 1;
    }
};

// Told of the entries of a directory as they are read, before they are
// sorted and named: `entries_read(context, listing)` each time more are
// read, while `listing.entries` holds them in the order read. Names stay
// where they are from then on; entries move.
struct dir_read_watcher {
    void *context;
    void (*entries_read)(void *context, const dir_listing &listing);
};

// Reads the directory open as `dir_fd` without "." and "..", then sorts and
// names it; a directory on a FAT volume as fat_dir.h reads it, one on NTFS or
// exFAT in the driver's order. False when the directory cannot be read.
// `watcher`, where given, hears of the entries as the directory is read
// (not on FAT, whose names come whole from the driver). With `behind`, a
// directory listed in byte order is returned sorted, with its 8.3 names
// still being given there.
bool read_host_dir_at(int dir_fd, dir_listing *out, const dir_read_watcher *watcher = nullptr,
                      names_behind *behind = nullptr);

// The same for the directory at `host_dir` ("" is the working directory).
bool read_host_dir(const char *host_dir, dir_listing *out);

#endif
