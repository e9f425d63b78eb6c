// Standard output and process end on Linux: the command's text, formatted
// by the one engine (format.h), goes out by whole lines (line_output.h),
// then exit. The text is UTF-8, so a field's width counts the columns a
// terminal gives its characters, not bytes (terminal_width.h).
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "format.h"
#include "line_output.h"
#include "runtime.h"
#include "stop_watch.h"
#include "terminal_width.h"

// Complete lines are written once this many bytes of them wait. A line is
// at most a path buffer and a name long, so that the buffer always holds
// the line in progress beside them.
static constexpr size_t written_at = 4096;
static constexpr size_t buffer_size = 4 * written_at + 1024;

static struct {
    char bytes[buffer_size];
    size_t used = 0;  // formatted, the line in progress included
    // The complete lines, as one value a stop reads at once: their count
    // since the start, above the bits of the end of the last one here.
    std::atomic<uint64_t> complete{0};
    int to_terminal = -1;  // standard output is a terminal; -1 until asked
    bool failed = false;   // a write failed: the rest is not written
    int error = 0;         // ...for this errno, said at the end
} lines_out;

static constexpr unsigned end_bits = 20;
static_assert(buffer_size < (size_t{1} << end_bits), "the end fits its bits");

static size_t complete_end(uint64_t complete)
{
    return static_cast<size_t>(complete & ((uint64_t{1} << end_bits) - 1));
}

uint64_t lines_formatted()
{
    return lines_out.complete.load(std::memory_order_acquire) >> end_bits;
}

// Writes bytes [0, end) and keeps the rest at the front. With the step held.
static void write_out(size_t end)
{
    size_t done = 0;
    while (done < end && !lines_out.failed) {
        ssize_t n = write(STDOUT_FILENO, lines_out.bytes + done, end - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A reader gone is a stop, as the signal the system sends would be;
        // any other failure drops the rest, and is said at the end.
        lines_out.failed = true;
        lines_out.error = n < 0 ? errno : EIO;
        if (n < 0 && errno == EPIPE && stop_watched(SIGPIPE))
            stop_in_step(SIGPIPE);
    }
    memmove(lines_out.bytes, lines_out.bytes + end, lines_out.used - end);
    lines_out.used -= end;
    uint64_t complete = lines_out.complete.load(std::memory_order_relaxed);
    size_t kept_end = complete_end(complete) - end;
    lines_out.complete.store(((complete >> end_bits) << end_bits) | kept_end, std::memory_order_release);
}

void write_out_complete_lines()
{
    write_out(complete_end(lines_out.complete.load(std::memory_order_acquire)));
}

void write_out_all()
{
    write_out(lines_out.used);
}

static void append(const char *text, size_t length)
{
    if (lines_out.used + length > buffer_size) {
        // Never for the command's lines, which the buffer always holds.
        step_held held;
        write_out_all();
    }
    memcpy(lines_out.bytes + lines_out.used, text, length);
    lines_out.used += length;
    const void *last = memrchr(text, '\n', length);
    if (last == nullptr)
        return;
    uint64_t lines = 0;
    for (const char *p = text; (p = static_cast<const char *>(memchr(p, '\n', text + length - p))) != nullptr; p++)
        lines++;
    size_t end = lines_out.used - length + static_cast<size_t>(static_cast<const char *>(last) - text) + 1;
    uint64_t complete = lines_out.complete.load(std::memory_order_relaxed);
    lines_out.complete.store((((complete >> end_bits) + lines) << end_bits) | end,
                       std::memory_order_release);
    if (lines_out.to_terminal < 0)
        lines_out.to_terminal = isatty(STDOUT_FILENO);
    if (lines_out.to_terminal || end >= written_at) {
        step_held held;
        write_out_complete_lines();
    }
}

// The engine's sink: one call's text, handed on in pieces as large as it
// can take, its fields counted in a terminal's columns.
struct out_text {
    char bytes[1024];
    size_t used = 0;

    // The pieces of a line are a few bytes each: copied here, not by a call.
    void put(const char *text, unsigned length)
    {
        if (length <= sizeof bytes - used) {
            for (unsigned i = 0; i < length; i++)
                bytes[used + i] = text[i];
            used += length;
            return;
        }
        for (unsigned i = 0; i < length; i++) {
            if (used == sizeof bytes)
                flush();
            bytes[used++] = text[i];
        }
    }
    unsigned width(const char *text, unsigned length) { return terminal_width(text, length); }
    void flush()
    {
        append(bytes, used);
        used = 0;
    }
};

void out_format(const char *format, ...)
{
    out_text out;
    va_list args;
    va_start(args, format);
    format_to_sink(out, format, args);
    va_end(args);
    out.flush();
}

// Output that could not be written is said once, on standard error, as the
// system's reason; the exit status stays the command's.
static void say_output_lost()
{
    if (fflush(stdout) != 0 && !lines_out.failed) {
        lines_out.failed = true;
        lines_out.error = errno;
    }
    if (!lines_out.failed)
        return;
    char line[160];
    int length = snprintf(line, sizeof line, "morvex: standard output: %s\n",
                          strerror(lines_out.error));
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
}

void end_process(int16_t status)
{
    // The run is over: a stop from here on changes nothing, and the process
    // ends with its own status.
    hold_step();
    write_out_all();
    say_output_lost();
    exit(status & 0xFF);
}
