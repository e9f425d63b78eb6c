// Standard output and process end on Linux and Windows: stdio (whose text
// mode on Windows ends each line with CR LF, as DOS does) and exit. The text
// is UTF-8, so a field's width counts the columns a terminal gives its
// characters, not bytes: the columns of a listing line stay aligned whatever
// characters its names hold, combining marks and wide characters too.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime.h"
#include "display_width.h"

// One call's text, handed to stdio in pieces as large as it can take.
struct out_text {
    char bytes[1024];
    size_t used = 0;

    // The pieces of a line are a few bytes each: copied here, not by a call.
    void put(const char *text, size_t length)
    {
        for (size_t i = 0; i < length; i++) {
            if (used == sizeof bytes)
                flush();
            bytes[used++] = text[i];
        }
    }
    void put_blanks(unsigned count)
    {
        for (; count > 0; count--) {
            if (used == sizeof bytes)
                flush();
            bytes[used++] = ' ';
        }
    }
    // Only the thread that runs the command writes to standard output: its
    // lock would be taken for nothing, twice a line.
    void flush()
    {
        fwrite_unlocked(bytes, 1, used, stdout);
        used = 0;
    }
};

static void put_field(out_text &out, const char *text, unsigned width, bool left)
{
    // Most fields are ASCII, whose characters are its bytes.
    size_t length = 0;
    unsigned char any_high = 0;
    for (; text[length] != '\0'; length++)
        any_high |= static_cast<unsigned char>(text[length]);
    size_t columns = any_high < 0x80 ? length : utf8_columns(text);
    unsigned fill = width > columns ? width - static_cast<unsigned>(columns) : 0;
    if (!left)
        out.put_blanks(fill);
    out.put(text, length);
    if (left)
        out.put_blanks(fill);
}

void out_format(const char *format, ...)
{
    out_text out;
    va_list args;
    va_start(args, format);
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char *run = p;
            while (*p != '\0' && *p != '%')
                p++;
            out.put(run, static_cast<size_t>(p - run));
            continue;
        }
        const char *directive = p++;
        bool left = *p == '-';
        if (left)
            p++;
        unsigned width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + static_cast<unsigned>(*p++ - '0');
        char digits[24];
        if (*p == 's') {
            put_field(out, va_arg(args, const char *), width, left);
        } else if (*p == 'u') {
            snprintf(digits, sizeof digits, "%u", va_arg(args, unsigned));
            put_field(out, digits, width, left);
        } else if (*p == '%') {
            out.put("%", 1);
        } else {
            // Not a directive of the runtime's: shown as written, up to the
            // format's end.
            out.put(directive, static_cast<size_t>(p - directive));
            continue;
        }
        p++;
    }
    va_end(args);
    out.flush();
}

void end_process(int16_t status)
{
    exit(status & 0xFF);
}
