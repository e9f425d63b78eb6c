// Windows' attribute word of 32 bits and the DOS attribute word within it.
// morvex.exe reaches it through the Win32 calls; the Linux program where a
// volume hands it over whole, as an extended attribute (ntfs3, ntfs-3g, an
// SMB mount).
#ifndef MORVEX_WINDOWS_WORD_H
#define MORVEX_WINDOWS_WORD_H

#include <stdint.h>

// The bits as Windows numbers them.
constexpr uint32_t windows_read_only = 0x1;
constexpr uint32_t windows_hidden = 0x2;
constexpr uint32_t windows_system = 0x4;
constexpr uint32_t windows_directory = 0x10;
constexpr uint32_t windows_archive = 0x20;
constexpr uint32_t windows_normal = 0x80;  // "no bits", valid only alone
constexpr uint32_t windows_temporary = 0x100;
constexpr uint32_t windows_reparse_point = 0x400;
constexpr uint32_t windows_offline = 0x1000;
constexpr uint32_t windows_not_content_indexed = 0x2000;
constexpr uint32_t windows_pinned = 0x80000;
constexpr uint32_t windows_unpinned = 0x100000;

// The DOS attribute word of a Windows word: read-only, hidden, system,
// volume, directory and archive, the bits a DOS directory entry holds.
uint16_t dos_attr_word(uint32_t word);

// What a write keeps of the word it replaces, besides the four DOS bits:
// - the Win32 calls take only the bits a set of attributes can change, and
//   the file system keeps the others (directory, reparse point,
//   compression...) itself: only these are sent again;
constexpr uint32_t kept_by_win32_calls =
    windows_temporary | windows_offline | windows_not_content_indexed | windows_pinned |
    windows_unpinned;
// - an extended attribute that holds the whole word is stored as sent, so
//   every other bit goes back as it was read, but normal and the directory
//   bit: only files are written, and the directory bit is never a file's.
constexpr uint32_t kept_by_whole_word =
    ~(windows_read_only | windows_hidden | windows_system | windows_archive | windows_directory |
      windows_normal);

// The word to write so that an entry whose word is now `current` gets the
// read-only, hidden, system and archive bits of `dos_word`, the bits of
// `kept` as they are, and no other bit; normal where that leaves none, since
// no bits at all is no valid word.
uint32_t windows_word_with(uint32_t current, uint16_t dos_word, uint32_t kept);

#endif
