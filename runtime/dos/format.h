// The formatted-print engine of the DOS build, fed to any output sink.
#ifndef MORVEX_FORMAT_H
#define MORVEX_FORMAT_H

#include <stdarg.h>

// Where formatted text goes, one character at a time.
struct out_sink {
    void (*put)(void *context, char c);
    void *context;
};

// Formats like printf for the directives "%s" and "%u" (unsigned int), each
// with an optional "-" (left-align) and a field width, and "%%". A width is a
// minimum filled with blanks; a longer value is printed whole. Any other
// directive is passed through as written. Line feeds pass unchanged: line
// endings are the sink's business.
void format_to_sink(const out_sink &sink, const char *format, va_list args);

#endif
