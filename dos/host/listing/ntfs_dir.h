// The DOS names an NTFS volume keeps beside its long names, where the driver
// hands them out (ntfs-3g: system.ntfs_dos_name; ntfs3 has none).
#ifndef MORVEX_NTFS_DIR_H
#define MORVEX_NTFS_DIR_H

#include <vector>

struct dos_name {
    char text[13];  // upper case, NUL-terminated; empty where the entry has none
};

// True when the directory open as `dir_fd` is on an ntfs-3g mount.
bool on_ntfs3g(int dir_fd);

// True when the directory at `host_dir` ("" is the working directory) is on
// ntfs3, whose look-ups find entries by the DOS names it never lists: a name
// typed there is looked for among the names listed, so that it reaches the
// entry listed under it.
bool lookups_find_unlisted_names(const char *host_dir);

// Reads the stored DOS name of each entry of the directory on ntfs-3g open
// as `dir_fd`, named by `host_names`, into `out` (one per entry, in the same
// order). A name that cannot stand as an 8.3 name as it is, or that cannot
// be read, is left empty: the entry is named by the alias rule.
void read_ntfs_dos_names(int dir_fd, const std::vector<const char *> &host_names,
                         std::vector<dos_name> *out);

#endif
