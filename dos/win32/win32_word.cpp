/*
 * Converts by masking alone, with no shifts, which works because the assertion below holds the
 * shared bits to the same values on both sides.
 */
#include "win32_word.h"

#include "services.h"

static_assert(attr_read_only == win32_read_only && attr_hidden == win32_hidden &&
              attr_system == win32_system && attr_directory == win32_directory &&
              attr_archive == win32_archive);

static constexpr uint16_t dos_entry_bits =
    attr_read_only | attr_hidden | attr_system | attr_volume | attr_directory | attr_archive;
static constexpr uint32_t dos_settable_bits =
    win32_read_only | win32_hidden | win32_system | win32_archive;
// What else SetFileAttributes and a set of FILE_BASIC_INFO may change.
static constexpr uint32_t other_settable_bits =
    win32_temporary | win32_offline | win32_not_content_indexed | win32_pinned | win32_unpinned;

uint16_t dos_attr_word(uint32_t attributes)
{
    return static_cast<uint16_t>(attributes & dos_entry_bits);
}

uint32_t win32_word_with(uint32_t current, uint16_t dos_word)
{
    // The settable DOS bits are replaced, not added: a current 0x2020 with a DOS word of 0x01
    // gives 0x2001, so the archive bit goes and 0x2000 stays.
    uint32_t word = (current & other_settable_bits) | (dos_word & dos_settable_bits);
    return word != 0 ? word : win32_normal;
}
