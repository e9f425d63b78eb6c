// DOS attribute words of Windows entries, read and written through a handle
// opened on the entry itself, never through a name looked up again.
#ifndef MORVEX_WIN32_ATTR_H
#define MORVEX_WIN32_ATTR_H

#include <stdint.h>

#include "windows_word.h"

// An entry opened for its attributes: a link or junction itself, never what
// it points to.
struct win32_open_entry {
    bool is_open;
    void *handle;
    bool can_write;            // opened with FILE_WRITE_ATTRIBUTES
    uint64_t file_id;          // the volume's number of the entry opened
    uint64_t creation_time;    // when it was made
    uint64_t last_write_time;  // and last written
    // Its Win32 attribute set, read when it was opened or read again last:
    // the set the caller's word to write was made from.
    uint32_t attributes;
};

// Opens the entry at the Win32 path, for writing its attributes where the
// caller may, else for reading them, and reads them. False when it cannot
// be opened or read; the last error says why.
bool open_win32_entry(const wchar_t *path, win32_open_entry *out);

// The same for the entry `name` of the open directory `dir`: the name is
// looked up in that directory alone, so the entry is on its volume, whatever
// the directory's path names meanwhile.
bool open_win32_entry_in(void *dir, const wchar_t *name, win32_open_entry *out);

// Reads the open entry's attribute set, times and file ID again.
bool reread_win32_entry(win32_open_entry *entry);

// Closes the entry, if open.
void close_win32_entry(win32_open_entry *entry);

// Writes `word` to the open entry: its read-only, hidden, system and archive
// bits replace the entry's, and every other bit keeps the value it has right
// before the write, read through the same handle. Where that read shows
// read-only, hidden, system or archive other than `attributes` holds them,
// another program changed them since the caller's word was made: nothing is
// written, and the other change stands (the last error is then
// refused_changed_since). 0 on success, -1 on any failure. As
// on DOS, a word with any bit besides read-only, hidden, system and archive
// (a directory's word among them) is refused before any call.
int16_t write_win32_entry(const win32_open_entry &entry, uint16_t word);

#endif
