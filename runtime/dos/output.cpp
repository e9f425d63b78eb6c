// Standard output and process end of the DOS build.
//
// A character device (the console) gets each character as it comes; a file
// gets a 512-byte buffer, written when full and at exit. A line feed goes out
// as CR LF. Failed writes are not reported.
//
// Every attribute write is followed by its entry's line, so a Ctrl-C never
// ends the run inside a line: met while one is under way, it is noted and
// the run ends once that line is complete and handed on.
#include <stdarg.h>
#include <stdint.h>

#include "format.h"
#include "int21_call.h"
#include "runtime.h"

constexpr uint16_t stdout_handle = 1;
constexpr uint16_t device_info_is_device = 0x0080;

static char out_buffer[512];
static uint16_t out_used;
static bool out_mode_known;
static bool out_to_device;

// Read by the Ctrl-C handler (break_handlers.S): while ctrl_c_waits is set,
// a Ctrl-C only sets ctrl_c_pending. It is set from a line's first byte until
// its line feed is out of put_byte, and while a Ctrl-C ends the run, so that
// the handler's own calls never take it in again.
extern "C" {
bool ctrl_c_waits;
bool ctrl_c_pending;
}

static void write_stdout(const char *data, uint16_t count)
{
    dos_regs regs;
    regs.ax = 0x4000;
    regs.bx = stdout_handle;
    regs.cx = count;
    regs.dx = near_offset(data);
    int21(regs);
}

static void flush_stdout()
{
    if (out_used != 0)
        write_stdout(out_buffer, out_used);
    out_used = 0;
}

// IOCTL Get Device Information. A handle DOS cannot tell about is treated as
// a device, so that nothing waits in the buffer for it.
static bool stdout_is_device()
{
    dos_regs regs;
    regs.ax = 0x4400;
    regs.bx = stdout_handle;
    int21(regs);
    return (regs.flags & carry_flag) || (regs.dx & device_info_is_device);
}

static void put_byte(char c)
{
    ctrl_c_waits = true;
    if (!out_mode_known) {
        out_to_device = stdout_is_device();
        out_mode_known = true;
    }
    if (out_to_device) {
        write_stdout(&c, 1);
    } else {
        out_buffer[out_used++] = c;
        if (out_used == sizeof out_buffer)
            flush_stdout();
    }
    if (c == '\n') {
        ctrl_c_waits = false;
        if (ctrl_c_pending)
            end_process(1);
    }
}

// The engine's sink: text as DOS text, counted in bytes.
struct dos_text {
    void put(const char *text, unsigned length)
    {
        for (unsigned i = 0; i < length; i++) {
            if (text[i] == '\n')
                put_byte('\r');
            put_byte(text[i]);
        }
    }
    unsigned width(const char *text, unsigned length) { return width_in_bytes(text, length); }
};

void out_format(const char *format, ...)
{
    dos_text sink;
    va_list args;
    va_start(args, format);
    format_to_sink(sink, format, args);
    va_end(args);
}

// Ctrl-C, from inside a DOS call of the program's made with no line under
// way: the buffer holds whole lines only, and they go out as at every other
// end of a run.
extern "C" [[noreturn]] void end_on_ctrl_c()
{
    ctrl_c_waits = true;
    end_process(1);
}

void end_process(int16_t status)
{
    flush_stdout();
    // DOS does not come back from 4Ch; should it, the call is made again
    // rather than running on into whatever code follows.
    for (;;) {
        dos_regs regs;
        regs.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
        int21(regs);
    }
}
