// How wide a field's text counts on Linux: the columns a terminal gives its
// characters (display_width.h), so that a listing line's columns stay where
// they are whatever characters its names hold.
#ifndef MORVEX_TERMINAL_WIDTH_H
#define MORVEX_TERMINAL_WIDTH_H

#include "display_width.h"

// The width of `length` bytes of NUL-terminated UTF-8 `text`.
inline unsigned terminal_width(const char *text, unsigned length)
{
    // Most fields are ASCII, whose characters are its bytes.
    unsigned char any_high = 0;
    for (unsigned i = 0; i < length; i++)
        any_high |= static_cast<unsigned char>(text[i]);
    return any_high < 0x80 ? length : static_cast<unsigned>(utf8_columns(text));
}

#endif
