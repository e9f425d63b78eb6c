/*
 * Prints a format to a sink in runs of text, not single characters. The main loop sends each plain
 * stretch with one call and hands each string or number to the padding routine, which asks the
 * sink how wide the value appears before it fills the field.
 */
#include "format.h"

// Room for the ten digits of a 32-bit number and a NUL.
constexpr unsigned decimal_size = 11;
static_assert(sizeof(unsigned) <= 4, "decimal buffer holds a 32-bit number");

unsigned width_in_bytes(const char *, unsigned length)
{
    return length;
}

static const char *to_decimal(unsigned value, char (&digits)[decimal_size])
{
    // Filled from the end backwards, so the returned pointer is good only while the caller's
    // `digits` exists.
    char *p = digits + decimal_size - 1;
    *p = '\0';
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
    // Length counts bytes and `shown` counts what the sink displays: 6 bytes shown as 5 columns in
    // a field of 8 get 3 blanks, not 2.
    unsigned shown = sink.width(text, length);
    unsigned fill = width > shown ? width - shown : 0;
    if (left)
        sink.put(sink.context, text, length);
    for (; fill > 0; fill--)
        sink.put(sink.context, " ", 1);
    if (!left)
        sink.put(sink.context, text, length);
}

void format_to_sink(const out_sink &sink, const char *format, va_list args)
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
        // For "%%", `text` is the second "%" and `p` is already past it, so the scan does not stop
        // there: "50%% off" goes out as "50" and "% off". For an unknown directive `text` is still
        // at its "%", so "%5d" goes out whole with the text after it.
        while (*p != '\0' && *p != '%')
            p++;
        sink.put(sink.context, text, static_cast<unsigned>(p - text));
    }
}
