/*
 * Converts between the two attribute words by masking alone, since the shared bits have equal
 * values.
 */
#include "windows_word.h"

#include "services.h"

static_assert(attr_read_only == windows_read_only && attr_hidden == windows_hidden &&
              attr_system == windows_system && attr_directory == windows_directory &&
              attr_archive == windows_archive);

static constexpr uint16_t dos_entry_bits = attr_changeable | attr_volume | attr_directory;

uint16_t dos_attr_word(uint32_t word)
{
    return static_cast<uint16_t>(word & dos_entry_bits);
}

uint32_t windows_word_with(uint32_t current, uint16_t dos_word, uint32_t kept)
{
    // Masking out the changeable bits lets dos_word clear them too: current 0x2021, dos_word 0x02
    // and kept_by_win32_calls give 0x2002.
    uint32_t word = (current & kept & ~static_cast<uint32_t>(attr_changeable)) |
                    (dos_word & attr_changeable);
    return word != 0 ? word : windows_normal;
}
