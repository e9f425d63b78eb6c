// The formatting engine of every build, run through a sink that writes into
// a buffer fenced by guard bytes, with the width rule of each build's sink.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <string.h>

#include <string>

#include "format.h"
#include "terminal_width.h"

namespace {

constexpr unsigned room = 96;
constexpr unsigned guard = 16;
constexpr char guard_byte = '\x5A';

using width_rule = unsigned (*)(const char *text, unsigned length);

// A sink with the width rule it is given.
struct fenced_buffer {
    char bytes[guard + room + guard];
    unsigned used = 0;
    width_rule rule;

    void put(const char *text, unsigned length)
    {
        // The sink itself stays in bounds; an engine that emits too much shows
        // as a wrong text, one that writes elsewhere as a damaged guard.
        for (unsigned i = 0; i < length; i++) {
            if (used < room)
                bytes[guard + used] = text[i];
            used++;
        }
    }
    unsigned width(const char *text, unsigned length) { return rule(text, length); }
};

std::string format_by(width_rule width, const char *format_text, va_list args)
{
    fenced_buffer b;
    memset(b.bytes, guard_byte, sizeof b.bytes);
    b.rule = width;
    format_to_sink(b, format_text, args);
    for (unsigned i = 0; i < guard; i++) {
        EXPECT_EQ(b.bytes[i], guard_byte) << "guard before the buffer, byte " << i;
        EXPECT_EQ(b.bytes[guard + room + i], guard_byte) << "guard after the buffer, byte " << i;
    }
    EXPECT_LE(b.used, room);
    return std::string(b.bytes + guard, b.used < room ? b.used : room);
}

// By the DOS rule, a byte a column.
std::string format(const char *format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    std::string text = format_by(width_in_bytes, format_text, args);
    va_end(args);
    return text;
}

std::string format_with(width_rule width, const char *format_text, ...)
{
    va_list args;
    va_start(args, format_text);
    std::string text = format_by(width, format_text, args);
    va_end(args);
    return text;
}

TEST(dos_format, string_fields_are_minimum_widths)
{
    EXPECT_EQ(format("[%-20s]", "sub\\"), "[sub\\                ]");
    EXPECT_EQ(format("[%14s]", "alpha.txt"), "[     alpha.txt]");
    EXPECT_EQ(format("[%s]", ""), "[]");
    EXPECT_EQ(format("[%14s]", ""), "[              ]");
    // Exactly the width, and longer: printed whole, never cut.
    EXPECT_EQ(format("[%14s]", "12345678901234"), "[12345678901234]");
    EXPECT_EQ(format("[%-20s]", "c:\\very\\long\\directory\\"), "[c:\\very\\long\\directory\\]");
    EXPECT_EQ(format("[%14s]", "123456789012345"), "[123456789012345]");
}

TEST(dos_format, unsigned_numbers)
{
    EXPECT_EQ(format("%u files.", 0u), "0 files.");
    EXPECT_EQ(format("%u files.", 2u), "2 files.");
    EXPECT_EQ(format("%u", 10u), "10");
    EXPECT_EQ(format("%u", 65536u), "65536");
    EXPECT_EQ(format("%u", 4294967295u), "4294967295");
    EXPECT_EQ(format("[%5u|%-5u]", 42u, 42u), "[   42|42   ]");
}

TEST(dos_format, listing_line_of_the_command)
{
    std::string text = format("%-20s%14s %s %s %s %s %s %s ", "", "abcdefgh.txt", "     ", "A",
                              ".", "R", ".", ".");
    EXPECT_EQ(text, std::string(20, ' ') + "  abcdefgh.txt       A . R . . ");
    EXPECT_EQ(text.size(), 51u);
}

TEST(dos_format, plain_text_line_feeds_and_percent_pass_through)
{
    EXPECT_EQ(format("MORVEX V2.11\n"), "MORVEX V2.11\n");
    EXPECT_EQ(format("100%%\n"), "100%\n");
    // Directives the command never uses come out as written.
    EXPECT_EQ(format("%d %x|%-7q"), "%d %x|%-7q");
    EXPECT_EQ(format("end%"), "end%");
    EXPECT_EQ(format("end%-12"), "end%-12");
}

TEST(dos_format, output_of_many_fields_stays_in_order)
{
    EXPECT_EQ(format("%s%u%s%14s", "a", 7u, "b", "c"), "a7b             c");
}

// One engine for the three outputs: MORVEX.COM counts a field's width in
// bytes; the Linux program, and the Windows one on a console, in the columns
// a terminal gives UTF-8 text. Each format takes a string, then a number.
TEST(format_sinks, each_counts_a_width_by_its_rule)
{
    struct {
        const char *format;
        const char *text;
        unsigned number;
        const char *by_bytes;
        const char *by_columns;
    } cases[] = {
        {"[%-20s]", "sub\\", 0, "[sub\\                ]", "[sub\\                ]"},
        {"[%-6s]", "caf\xC3\xA9", 0, "[caf\xC3\xA9 ]", "[caf\xC3\xA9  ]"},
        {"[%6s]", "Cafe\xCC\x81", 0, "[Cafe\xCC\x81]", "[  Cafe\xCC\x81]"},
        {"[%4s]", "\xE6\x96\x87", 0, "[ \xE6\x96\x87]", "[  \xE6\x96\x87]"},
        {"[%2s]", "\xE6\x96\x87\xE6\xA1\xA3", 0, "[\xE6\x96\x87\xE6\xA1\xA3]",
         "[\xE6\x96\x87\xE6\xA1\xA3]"},
        {"[%3s]", "caf\xE9", 0, "[caf\xE9]", "[caf\xE9]"},
        // A number's width, which the Windows program once ignored.
        {"%s[%5u]", "", 42, "[   42]", "[   42]"},
        {"%s[%-5u]", "", 42, "[42   ]", "[42   ]"},
        {"%s%u files.", "", 2, "2 files.", "2 files."},
        // Directives of no use to the command are shown as written, "%"
        // included, where the Windows program once dropped it.
        {"%s%d %x|%-7q", "", 0, "%d %x|%-7q", "%d %x|%-7q"},
        {"%send%", "", 0, "end%", "end%"},
        {"%send%-12", "", 0, "end%-12", "end%-12"},
        {"%s100%%", "", 0, "100%", "100%"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format_with(width_in_bytes, c.format, c.text, c.number), c.by_bytes)
            << c.format << " " << c.text;
        EXPECT_EQ(format_with(terminal_width, c.format, c.text, c.number), c.by_columns)
            << c.format << " " << c.text;
    }
}

}  // namespace
