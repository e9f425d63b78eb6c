// Standard output and process end on Linux: the command's text, formatted
// by the one engine (format.h), goes out by whole lines (line_output.h),
// then exit. The text is UTF-8, so a field's width counts the columns a
// terminal gives its characters, not bytes (terminal_width.h).
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>

#include "format.h"
#include "line_output.h"
#include "runtime.h"
#include "stop_watch.h"
#include "terminal_width.h"

// Complete lines are written once this many bytes of them wait, in pieces
// that a pipe takes whole. A line is at most a path buffer and a name long,
// so that the buffer always holds the line in progress beside them.
static constexpr size_t written_at = PIPE_BUF;
static constexpr size_t buffer_size = 4 * written_at + 1024;

static struct {
    char bytes[buffer_size];
    size_t used = 0;  // formatted, the line in progress included
    // The complete lines, as one value a stop reads at once: their count
    // since the start, above the bits of the end of the last one here.
    std::atomic<uint64_t> complete{0};
    uint64_t delivered = 0;  // complete lines the system has taken
    bool looked = false;     // standard output's kind is known:
    bool to_terminal = false;
    bool to_file = false;    // a regular file or a memory device (/dev/null, /dev/full),
                             // which never waits for a reader
    bool failed = false;     // a write failed: the rest is not written
    int error = 0;           // ...for this errno, said at the end
    bool said = false;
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

// A file or a memory device takes what a stop writes out without waiting:
// its lines are delivered once complete, and no entry waits for them.
uint64_t lines_delivered()
{
    return lines_out.to_file ? lines_formatted() : lines_out.delivered;
}

static void look_at_output()
{
    struct stat st;
    lines_out.to_terminal = isatty(STDOUT_FILENO);
    lines_out.to_file = fstat(STDOUT_FILENO, &st) == 0 &&
                        (S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1));
    lines_out.looked = true;
}

// Where the piece of bytes [from, end) written next ends: at the last line
// feed within PIPE_BUF bytes; a longer line is a piece of its own.
static size_t piece_end(size_t from, size_t end)
{
    if (end - from <= PIPE_BUF)
        return end;
    const char *start = lines_out.bytes + from;
    const char *last = static_cast<const char *>(memrchr(start, '\n', PIPE_BUF));
    if (last != nullptr)
        return static_cast<size_t>(last - lines_out.bytes) + 1;
    const char *next = static_cast<const char *>(memchr(start + PIPE_BUF, '\n', end - from - PIPE_BUF));
    return next != nullptr ? static_cast<size_t>(next - lines_out.bytes) + 1 : end;
}

// Whether standard output takes a write now without waiting for a reader;
// with `wait`, waits until it does or a stop comes. The stop signals stay
// blocked from the look at a stop until the wait lets them in, so that a
// stop that comes in between ends the wait too.
static bool output_ready(bool wait)
{
    if (lines_out.to_file)
        return true;
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    // An error is the write's to say.
    if (poll(&out, 1, 0) != 0)
        return true;
    if (!wait)
        return false;
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, stop_signal_set(), &before);
    bool ready = false;
    while (!ready && stop_waiting() == 0) {
        int n = ppoll(&out, 1, nullptr, &before);
        ready = n > 0 || (n < 0 && errno != EINTR);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ready;
}

static void count_delivered(const char *text, size_t length)
{
    const char *end = text + length;
    for (const char *p = text; (p = static_cast<const char *>(memchr(p, '\n', end - p))) != nullptr; p++)
        lines_out.delivered++;
}

// Writes bytes [0, end) in pieces, with the step held: all of them unless a
// write fails, a stop comes while a write waits for a reader, or, without
// `wait`, one would wait. What is not written stays at the front.
static void write_out(size_t end, bool wait)
{
    if (!lines_out.looked)
        look_at_output();
    size_t done = 0;
    while (done < end && !lines_out.failed && output_ready(wait)) {
        size_t piece = piece_end(done, end);
        ssize_t n = write(STDOUT_FILENO, lines_out.bytes + done, piece - done);
        if (n > 0) {
            count_delivered(lines_out.bytes + done, static_cast<size_t>(n));
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (!wait || stop_waiting() != 0)
                break;
            continue;
        }
        // A reader gone is a stop, as the signal the system sends would be,
        // and says no more; any other failure drops the rest, and is said.
        lines_out.failed = true;
        lines_out.error = n < 0 ? errno : EIO;
        if (n < 0 && errno == EPIPE && stop_watched(SIGPIPE)) {
            lines_out.said = true;
            stop_in_step(SIGPIPE);
        }
    }
    // Failed output is dropped, and never delivered.
    if (lines_out.failed)
        done = end;
    memmove(lines_out.bytes, lines_out.bytes + done, lines_out.used - done);
    lines_out.used -= done;
    uint64_t complete = lines_out.complete.load(std::memory_order_relaxed);
    size_t kept_end = complete_end(complete) > done ? complete_end(complete) - done : 0;
    lines_out.complete.store(((complete >> end_bits) << end_bits) | kept_end, std::memory_order_release);
}

// The end of the whole pieces among the complete lines: those written now.
static size_t whole_pieces_end(size_t end)
{
    size_t upto = 0;
    while (end - upto >= written_at)
        upto = piece_end(upto, end);
    return upto;
}

void hand_over_lines(uint64_t through)
{
    if (lines_delivered() >= through || lines_out.failed)
        return;
    write_out(complete_end(lines_out.complete.load(std::memory_order_acquire)), true);
    int sig = stop_waiting();
    if (lines_delivered() < through && sig != 0)
        stop_in_step(sig);
}

void write_out_ready_lines()
{
    write_out(complete_end(lines_out.complete.load(std::memory_order_acquire)), false);
}

static void append(const char *text, size_t length)
{
    if (lines_out.used + length > buffer_size) {
        // Never for the command's lines, which the buffer always holds.
        // Only a stop that came while the write waited leaves no room.
        step_held held;
        write_out(lines_out.used, true);
        if (lines_out.used + length > buffer_size)
            stop_in_step(stop_waiting());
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
    if (!lines_out.looked)
        look_at_output();
    if (lines_out.to_terminal || end >= written_at) {
        step_held held;
        write_out(lines_out.to_terminal ? end : whole_pieces_end(end), true);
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
void say_lost_output()
{
    if (!lines_out.failed || lines_out.said)
        return;
    lines_out.said = true;
    char line[160];
    int length = snprintf(line, sizeof line, "morvex: standard output: %s\n",
                          strerror(lines_out.error));
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
}

void end_process(int16_t status)
{
    // The run is over: a stop from here on changes nothing, and the process
    // ends with its own status, unless a stop comes while the last lines
    // wait for a reader: then it ends by that stop.
    hold_step();
    write_out(lines_out.used, true);
    int sig = stop_waiting();
    if (lines_out.used > 0 && !lines_out.failed && sig != 0)
        stop_in_step(sig);
    if (fflush(stdout) != 0 && !lines_out.failed) {
        lines_out.failed = true;
        lines_out.error = errno;
    }
    say_lost_output();
    exit(status & 0xFF);
}
