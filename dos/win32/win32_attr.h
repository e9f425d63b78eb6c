// DOS attribute words of Windows entries, read and written with the wide
// calls.
#ifndef MORVEX_WIN32_ATTR_H
#define MORVEX_WIN32_ATTR_H

#include <stdint.h>

// The DOS attribute word in a Win32 attribute set: read-only, hidden, system,
// volume, directory and archive, the bits a DOS directory entry holds.
uint16_t dos_attr_word(uint32_t attributes);

// True when the Win32 attribute set is that of a link or junction.
bool is_reparse_point(uint32_t attributes);

// The Win32 attribute set of the entry at the Win32 path (a link's own);
// false when it cannot be read.
bool win32_attributes(const wchar_t *path, uint32_t *out);

// The attribute word of the entry at the Win32 path, or -1.
int16_t read_win32_attr(const wchar_t *path);

// Writes `word` to the entry at the Win32 path: 0 on success, -1 on any
// failure. As on DOS, a word with any bit besides read-only, hidden, system
// and archive (a directory's word among them) is refused before any call.
// A link or junction (`reparse_point`) gets the word itself: a write never
// goes through to what it points to.
int16_t write_win32_attr(const wchar_t *path, uint16_t word, bool reparse_point);

#endif
