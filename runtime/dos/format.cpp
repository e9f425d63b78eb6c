/*
 * Prints a format to a sink one character at a time, so no buffer limits the length of the output.
 * The main loop passes plain text on and reads each directive; numbers become digits in a small
 * local buffer, and both kinds of value share one padding routine.
 */
#include "format.h"

// Room for the ten digits of a 32-bit number and a NUL.
constexpr unsigned decimal_size = 11;
static_assert(sizeof(unsigned) <= 4, "decimal buffer holds a 32-bit number");

static const char *to_decimal(unsigned value, char (&digits)[decimal_size])
{
    // Digits are written backwards from the end, so the result points inside `digits` and lasts
    // only as long as that buffer: 305 stores '5', '0', '3'.
    char *p = digits + decimal_size - 1;
    *p = '\0';
    // The test comes last so that zero still gives one digit.
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

static void put_field(const out_sink &sink, const char *text, unsigned width, bool left)
{
    unsigned length = 0;
    while (text[length] != '\0')
        length++;
    // Compared before subtracting, since an unsigned difference would wrap: width 3 and length 5
    // give no fill.
    unsigned fill = width > length ? width - length : 0;
    if (!left)
        for (unsigned i = 0; i < fill; i++)
            sink.put(sink.context, ' ');
    for (unsigned i = 0; i < length; i++)
        sink.put(sink.context, text[i]);
    if (left)
        for (unsigned i = 0; i < fill; i++)
            sink.put(sink.context, ' ');
}

void format_to_sink(const out_sink &sink, const char *format, va_list args)
{
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            sink.put(sink.context, *p++);
            continue;
        }
        const char *directive = p++;
        bool left = *p == '-';
        if (left)
            p++;
        unsigned width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + static_cast<unsigned>(*p++ - '0');

        char digits[decimal_size];
        if (*p == 's') {
            put_field(sink, va_arg(args, const char *), width, left);
        } else if (*p == 'u') {
            put_field(sink, to_decimal(va_arg(args, unsigned), digits), width, left);
        } else if (*p == '%') {
            sink.put(sink.context, '%');
        } else {
            // Not ours: show it as written, and stop at the format's end.
            while (directive < p)
                sink.put(sink.context, *directive++);
            // `p` stays on the character that did not fit, which the main loop then reads as plain
            // text: "%5d" shows "%5" here and "d" next.
            continue;
        }
        p++;
    }
}
