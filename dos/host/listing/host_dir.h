// One host directory read whole: its names in ascending byte order, each with
// its 8.3 name; on a FAT volume, the volume's own names in its own order; on
// NTFS and exFAT, the driver's order, with the DOS names NTFS keeps where the
// driver hands them out.
#ifndef MORVEX_HOST_DIR_H
#define MORVEX_HOST_DIR_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct dir_entry {
    uint32_t name_offset;  // into dir_listing::names
    uint8_t type;          // the directory entry's d_type
    char short_name[13];
};

struct dir_listing {
    std::vector<char> names;  // every host name with its NUL
    std::vector<dir_entry> entries;
    bool dots_listed = false;  // "." and ".." are among the entries where the directory has them

    const char *host_name(const dir_entry &entry) const { return names.data() + entry.name_offset; }
};

// Reads the directory open as `dir_fd` without "." and "..", then sorts and
// names it; a directory on a FAT volume as fat_dir.h reads it, one on NTFS or
// exFAT in the driver's order. False when the directory cannot be read.
bool read_host_dir_at(int dir_fd, dir_listing *out);

// The same for the directory at `host_dir` ("" is the working directory).
bool read_host_dir(const char *host_dir, dir_listing *out);

#endif
