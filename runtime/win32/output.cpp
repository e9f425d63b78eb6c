// Standard output and process end on Windows. The command's text, formatted
// by the one engine (format.h), is UTF-8; a console is given it as wide
// text, so it shows every character as typed or as the volume holds it.
// Any other standard output (a file, a pipe) gets it in the console's
// output code page, the encoding that the system's own console commands
// write there and that the next command of a batch file reads; a character
// that code page lacks is written as one "?". Each line ends with CR LF, as
// on DOS. A write that fails ends the output, and is said once at the end,
// on standard error; the exit status stays the command's.
#include <windows.h>

#include <stdarg.h>
#include <stdlib.h>

#include <string>

#include "display_width.h"
#include "format.h"
#include "runtime.h"
#include "win32_refusal.h"
#include "win32_text.h"

static struct {
    bool checked = false;
    HANDLE handle;
    bool console;
    UINT code_page;
    bool ascii_as_is;  // every ASCII character is its own byte in the code page
    std::string pending;  // bytes for a file or a pipe, written in blocks
    bool failed = false;  // a write failed: nothing more is written
    DWORD error = 0;      // ...for this reason, said at the end
} out;

// Complete blocks of bytes go out as soon as this many wait.
static constexpr size_t block_size = 4096;

static void write_failed()
{
    out.failed = true;
    out.error = GetLastError();
    if (out.error == 0)
        out.error = ERROR_WRITE_FAULT;
}

static std::wstring wide_lines(const char *text, size_t length)
{
    std::wstring wide;
    int in = static_cast<int>(length);
    int size = MultiByteToWideChar(CP_UTF8, 0, text, in, nullptr, 0);
    if (size > 0) {
        wide.resize(static_cast<size_t>(size));
        MultiByteToWideChar(CP_UTF8, 0, text, in, wide.data(), size);
    }
    std::wstring lines;
    for (wchar_t c : wide) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    return lines;
}

static void write_console(const std::wstring &text)
{
    const wchar_t *at = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left), written = 0;
        if (!WriteConsoleW(out.handle, at, chunk, &written, nullptr) || written == 0) {
            write_failed();
            return;
        }
        at += written;
        left -= written;
    }
}

// True when the code page writes every ASCII character as its own byte, as
// all but a few do; then those need no call of their own.
static bool ascii_is_itself()
{
    for (wchar_t c = 0; c < 0x80; c++) {
        std::string bytes;
        append_in_code_page(out.code_page, &c, 1, &bytes);
        if (bytes.size() != 1 || bytes[0] != static_cast<char>(c))
            return false;
    }
    return true;
}

static void find_output()
{
    out.checked = true;
    out.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    out.console = out.handle != INVALID_HANDLE_VALUE && out.handle != nullptr &&
                  GetConsoleMode(out.handle, &mode) != 0;
    out.code_page = GetConsoleOutputCP();
    if (out.code_page == 0)
        out.code_page = GetOEMCP();
    out.ascii_as_is = !out.console && ascii_is_itself();
}

// Writes out the bytes waiting, as one call writes them or in parts.
static void write_pending()
{
    size_t done = 0;
    while (done < out.pending.size() && !out.failed) {
        DWORD chunk = static_cast<DWORD>(out.pending.size() - done > 65536 ? 65536
                                                                           : out.pending.size() - done);
        DWORD written = 0;
        if (!WriteFile(out.handle, out.pending.data() + done, chunk, &written, nullptr) ||
            written == 0) {
            write_failed();
            break;
        }
        done += written;
    }
    out.pending.clear();
}

// The bytes as they are, in blocks: the line ends are already CR LF. One
// character, surrogate pair or not, is one "?" when the page lacks it, as
// the width counted it.
static void write_code_page(const std::wstring &text)
{
    std::string &bytes = out.pending;
    for (size_t at = 0; at < text.size();) {
        wchar_t c = text[at];
        bool pair = IS_HIGH_SURROGATE(c) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1]);
        int units = pair ? 2 : 1;
        if (c < 0x80 && out.ascii_as_is)
            bytes += static_cast<char>(c);
        else
            append_in_code_page(out.code_page, text.data() + at, units, &bytes);
        at += static_cast<size_t>(units);
    }
    if (bytes.size() >= block_size)
        write_pending();
}

// The width of a field as it is shown: the columns a terminal gives each
// character (none for a combining mark, two for a wide one), except that a
// character written as "?" takes the one column of that "?".
static unsigned shown_width(const char *text, unsigned)
{
    unsigned columns = 0;
    for (size_t length; *text != '\0'; text += length) {
        length = utf8_char_length(text);
        unsigned char_width = utf8_char_columns(text, length);
        if (length > 1 && !out.console) {
            wchar_t wide[2];
            int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 2);
            std::string bytes;
            if (units > 0)
                append_in_code_page(out.code_page, wide, units, &bytes);
            if (bytes == "?")
                char_width = 1;
        }
        columns += char_width;
    }
    return columns;
}

// The engine's sink: the call's text, its fields counted as shown.
struct shown_text {
    std::string text;

    void put(const char *piece, unsigned length) { text.append(piece, length); }
    unsigned width(const char *field, unsigned length) { return shown_width(field, length); }
};

void out_format(const char *format, ...)
{
    if (!out.checked)
        find_output();
    if (out.failed)
        return;
    shown_text out_text;
    va_list args;
    va_start(args, format);
    format_to_sink(out_text, format, args);
    va_end(args);
    std::wstring lines = wide_lines(out_text.text.data(), out_text.text.size());
    if (out.console)
        write_console(lines);
    else
        write_code_page(lines);
}

void end_process(int16_t status)
{
    write_pending();
    if (out.failed)
        report_win32_output_lost(out.error);
    exit(status & 0xFF);
}
