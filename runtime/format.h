// The formatted-print engine of every build, fed to an output sink: the DOS
// buffer, the Linux line buffer, the Windows wide text.
#ifndef MORVEX_FORMAT_H
#define MORVEX_FORMAT_H

#include <stdarg.h>

// Where formatted text goes, and how wide its text counts in a field.
struct out_sink {
    // Takes the next `length` bytes of text (none, for an empty field).
    void (*put)(void *context, const char *text, unsigned length);
    // The width of a field's `length` bytes of NUL-terminated `text`, as
    // this output shows them: bytes where a byte is a character, columns of
    // a terminal where the text is UTF-8.
    unsigned (*width)(const char *text, unsigned length);
    void *context;
};

// The DOS rule: one byte, one character, one column.
unsigned width_in_bytes(const char *text, unsigned length);

// Formats like printf for the directives "%s" and "%u" (unsigned int), each
// with an optional "-" (left-align) and a field width, and "%%". A width is a
// minimum filled with blanks, counted by the sink's rule; a longer value is
// printed whole. Any other directive is passed through as written. Line
// feeds pass unchanged: line endings are the sink's business.
void format_to_sink(const out_sink &sink, const char *format, va_list args);

#endif
