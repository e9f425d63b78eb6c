// Standard output and process end on Linux and Windows: stdio (whose text
// mode on Windows ends each line with CR LF, as DOS does) and exit. The text
// is UTF-8, so a field's width counts characters, not bytes: the columns of a
// listing line stay aligned whatever characters its names hold.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runtime.h"
#include "utf8_chars.h"

// The errno of the first write to standard output that failed, 0 while
// none has: output lost to a full device is said at the end, once.
static int output_error = 0;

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
        if (fwrite_unlocked(bytes, 1, used, stdout) < used && output_error == 0)
            output_error = errno != 0 ? errno : EIO;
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
    size_t chars = any_high < 0x80 ? length : utf8_char_count(text);
    unsigned fill = width > chars ? width - static_cast<unsigned>(chars) : 0;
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

// The exit status stays the command's: a lost line is said on standard
// error, as the system's reason.
void end_process(int16_t status)
{
    if (fflush(stdout) != 0 && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    if (output_error != 0) {
        char line[160];
        int length = snprintf(line, sizeof line, "morvex: standard output: %s\n",
                              strerror(output_error));
        if (length > 0)
            (void)!write(STDERR_FILENO, line, static_cast<size_t>(length) < sizeof line
                                                   ? static_cast<size_t>(length)
                                                   : sizeof line - 1);
    }
    exit(status & 0xFF);
}
