// The Win32 attribute set and the DOS attribute word, converted both ways.
// No platform header: the unit tests build this on any host.
#ifndef MORVEX_WIN32_WORD_H
#define MORVEX_WIN32_WORD_H

#include <stdint.h>

// The Win32 bits this binding reads or writes, as Windows numbers them.
constexpr uint32_t win32_read_only = 0x1;
constexpr uint32_t win32_hidden = 0x2;
constexpr uint32_t win32_system = 0x4;
constexpr uint32_t win32_directory = 0x10;
constexpr uint32_t win32_archive = 0x20;
constexpr uint32_t win32_normal = 0x80;
constexpr uint32_t win32_temporary = 0x100;
constexpr uint32_t win32_reparse_point = 0x400;
constexpr uint32_t win32_offline = 0x1000;
constexpr uint32_t win32_not_content_indexed = 0x2000;
constexpr uint32_t win32_pinned = 0x80000;
constexpr uint32_t win32_unpinned = 0x100000;

// The DOS attribute word of a Win32 attribute set: read-only, hidden, system,
// volume, directory and archive, the bits a DOS directory entry holds.
uint16_t dos_attr_word(uint32_t attributes);

// The attribute set to write so that an entry whose set is now `current`
// gets the read-only, hidden, system and archive bits of `dos_word`, and
// every other bit that a set of attributes can change keeps its value.
// Bits that no set can change (directory, reparse point, compression...) are
// never sent; "no bits at all" is sent as FILE_ATTRIBUTE_NORMAL, since a
// zero would leave the set as it is.
uint32_t win32_word_with(uint32_t current, uint16_t dos_word);

#endif
