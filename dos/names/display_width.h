// How many columns of a terminal a character of UTF-8 text takes: none for
// a combining mark (a name stored decomposed, "e" and U+0301, shows as one
// letter), two for an East Asian wide or fullwidth character, one for every
// other, a byte that begins no character included. A listing line's fields
// count these columns, so its columns stay where they are on screen.
#ifndef MORVEX_DISPLAY_WIDTH_H
#define MORVEX_DISPLAY_WIDTH_H

#include <stddef.h>
#include <stdint.h>

#include "display_width_table.h"
#include "utf8_chars.h"

template <size_t N>
constexpr bool in_ranges(const code_point_range (&ranges)[N], uint32_t point)
{
    size_t low = 0, high = N;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (point < ranges[middle].first)
            high = middle;
        else if (point > ranges[middle].last)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

constexpr unsigned char_columns(uint32_t point)
{
    if (point < 0x300)
        return 1;
    if (in_ranges(no_column_ranges, point))
        return 0;
    return in_ranges(two_column_ranges, point) ? 2 : 1;
}

// Columns of the character of `length` bytes at `text` (utf8_char_length).
constexpr unsigned utf8_char_columns(const char *text, size_t length)
{
    return length == 1 ? 1 : char_columns(utf8_code_point(text, length));
}

// Columns of the NUL-terminated `text`.
constexpr size_t utf8_columns(const char *text)
{
    size_t columns = 0;
    for (size_t length; *text != '\0'; text += length) {
        length = utf8_char_length(text);
        columns += utf8_char_columns(text, length);
    }
    return columns;
}

static_assert(utf8_columns("Cafe\xCC\x81") == 4 && utf8_columns("\xE6\x96\x87\xE6\xA1\xA3") == 4);
static_assert(utf8_columns("\xEF\xBC\x82") == 2 && utf8_columns("\xF0\x9F\x98\x80") == 2);
static_assert(utf8_columns("caf\xC3\xA9") == 4 && utf8_columns("\xE9t\xE9") == 3);

#endif
