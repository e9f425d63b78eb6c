// The formatted-print engine, by the DOS width rule, against the C
// library's printf, on formats made of the directives it knows ("%s" and
// "%u" with a "-" and a width, and "%%") between any other text, with any
// strings.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "format.h"
#include "fuzz_input.h"

struct string_sink {
    std::string text;

    void put(const char *piece, unsigned length) { text.append(piece, length); }
    unsigned width(const char *field, unsigned length) { return width_in_bytes(field, length); }
};

static std::string ours(const char *format, ...)
{
    string_sink sink;
    va_list args;
    va_start(args, format);
    format_to_sink(sink, format, args);
    va_end(args);
    return sink.text;
}

static std::string reference(const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in{data, size};
    // Four strings of up to 63 bytes and four numbers, taken in turn: the
    // k-th directive that takes an argument is %s when k is even.
    std::string strings[4];
    unsigned numbers[4];
    for (std::string &s : strings) {
        size_t length = in.next() & 63;
        for (size_t i = 0; i < length && !in.done(); i++) {
            char c = static_cast<char>(in.next());
            s += c != '\0' ? c : ' ';
        }
    }
    for (unsigned &n : numbers)
        n = static_cast<unsigned>(in.next()) | in.next() << 8 | in.next() << 16 |
            static_cast<unsigned>(in.next()) << 24;

    std::string format;
    unsigned taken = 0;
    while (!in.done()) {
        uint8_t b = in.next();
        if (b == '%' && taken < 8) {
            uint8_t how = in.next();
            if (how & 0x80) {
                format += "%%";
                continue;
            }
            format += '%';
            if (how & 0x40)
                format += '-';
            unsigned width = how & 0x3F;
            if (width != 0)
                format += std::to_string(width);
            format += taken % 2 == 0 ? 's' : 'u';
            taken++;
        } else if (b != '%' && b != '\0') {
            format += static_cast<char>(b);
        }
    }
    const char *f = format.c_str();
    std::string got = ours(f, strings[0].c_str(), numbers[0], strings[1].c_str(), numbers[1],
                           strings[2].c_str(), numbers[2], strings[3].c_str(), numbers[3]);
    std::string want = reference(f, strings[0].c_str(), numbers[0], strings[1].c_str(), numbers[1],
                                 strings[2].c_str(), numbers[2], strings[3].c_str(), numbers[3]);
    if (got != want)
        abort();
    return 0;
}
