// The formatted-print engine of every build, fed to the output sink of each:
// the DOS buffer, the Linux line buffer, the Windows text. It is compiled
// into each output with that output's sink, so that the sink's calls cost
// no more than the output's own code would.
//
// A sink is any type with these two calls:
//
//   void put(const char *text, unsigned length);
//       takes the next `length` bytes of text (none, for an empty field);
//   unsigned width(const char *text, unsigned length);
//       the width of a field's `length` bytes of NUL-terminated `text` as
//       this output shows them: bytes where a byte is a character (DOS),
//       the columns of a terminal where the text is UTF-8 (the hosts).
#ifndef MORVEX_FORMAT_H
#define MORVEX_FORMAT_H

#include <stdarg.h>

// The DOS rule: one byte, one character, one column.
inline unsigned width_in_bytes(const char *, unsigned length)
{
    return length;
}

// Room for the ten digits of a 32-bit number and a NUL.
constexpr unsigned decimal_size = 11;
static_assert(sizeof(unsigned) <= 4, "decimal buffer holds a 32-bit number");

inline const char *to_decimal(unsigned value, char (&digits)[decimal_size])
{
    char *p = digits + decimal_size - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

template <class sink_type>
void put_field(sink_type &sink, const char *text, unsigned width, bool left)
{
    unsigned length = 0;
    while (text[length] != '\0')
        length++;
    unsigned shown = sink.width(text, length);
    unsigned fill = width > shown ? width - shown : 0;
    if (left)
        sink.put(text, length);
    // The fill goes in runs of blanks, not a call a blank.
    static const char blanks[] = "                ";
    constexpr unsigned blanks_length = sizeof blanks - 1;
    for (unsigned run; fill > 0; fill -= run) {
        run = fill < blanks_length ? fill : blanks_length;
        sink.put(blanks, run);
    }
    if (!left)
        sink.put(text, length);
}

// Formats like printf for the directives "%s" and "%u" (unsigned int), each
// with an optional "-" (left-align) and a field width, and "%%". A width is a
// minimum filled with blanks, counted by the sink's rule; a longer value is
// printed whole. Any other directive is passed through as written. Line
// feeds pass unchanged: line endings are the sink's business.
template <class sink_type>
void format_to_sink(sink_type &sink, const char *format, va_list args)
{
    const char *p = format;
    while (*p != '\0') {
        const char *text = p;
        if (*p == '%') {
            p++;
            bool left = *p == '-';
            if (left)
                p++;
            unsigned width = 0;
            while (*p >= '0' && *p <= '9')
                width = width * 10 + static_cast<unsigned>(*p++ - '0');
            if (*p == 's' || *p == 'u') {
                char digits[decimal_size];
                const char *value = *p == 's' ? va_arg(args, const char *)
                                              : to_decimal(va_arg(args, unsigned), digits);
                put_field(sink, value, width, left);
                p++;
                continue;
            }
            // "%%" is a "%" of the text that follows. Any other directive is
            // not ours: it is shown as written, up to the format's end.
            if (*p == '%')
                text = p++;
        }
        while (*p != '\0' && *p != '%')
            p++;
        sink.put(text, static_cast<unsigned>(p - text));
    }
}

#endif
