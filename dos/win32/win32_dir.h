// One Windows directory read whole, in the order the file system gives it,
// each entry with its file ID and its 8.3 name.
#ifndef MORVEX_WIN32_DIR_H
#define MORVEX_WIN32_DIR_H

#include <stdint.h>

#include <string>
#include <vector>

struct win32_entry {
    uint32_t name_offset;  // into win32_listing::names
    uint32_t attributes;   // the Win32 attribute set the directory read gave
    uint32_t size;         // in bytes, held at 4 GiB - 1
    uint64_t file_id;      // the volume's number of the entry, as the directory read gave it
    // When the entry was made and last written, as the directory read gave
    // them: a number that a deleted entry's successor may be given again
    // does not come with the same times.
    uint64_t creation_time;
    uint64_t last_write_time;
    // Another entry of the listing has the same wide name, so no look-up
    // by name can tell which of the two it reaches.
    bool ambiguous;
    char short_name[13];
};

struct win32_listing {
    std::vector<wchar_t> names;  // every long name with its NUL
    std::vector<win32_entry> entries;
    // The directory read, open until the next read or close_win32_dir, so
    // that each entry is opened by its name in this directory alone.
    void *handle = nullptr;
    // A FAT or exFAT volume: a file ID there is the entry's place, and a name
    // made again within seconds of a delete is given the old entry's
    // creation time (Windows' tunnelling), so only the write time tells a
    // successor in the same place apart.
    bool ids_are_places;

    const wchar_t *long_name(const win32_entry &entry) const
    {
        return names.data() + entry.name_offset;
    }
};

// Reads the directory `dir` (a Win32 path that ends in "\"), "." and ".."
// included where Windows gives them, and keeps it open, closing the one read
// before. 8.3 names: the one the volume keeps for a long name; for every
// other name the shared rule, which gives a valid 8.3 name its own
// upper-case form and a long name without one an alias. False when the
// directory cannot be read.
bool read_win32_dir(const std::wstring &dir, win32_listing *out);

// Closes the directory the listing read, if open.
void close_win32_dir(win32_listing *listing);

#endif
