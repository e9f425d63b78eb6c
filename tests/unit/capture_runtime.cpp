/*
 * Runs the command inside the test's own process: run_command builds argv and sets the jump point,
 * out_format gathers the text, and end_process jumps back with the status.
 */
#include "capture_runtime.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>

#include "command.h"
#include "runtime.h"

static std::string captured;
static int end_status;
static jmp_buf at_end;

void out_format(const char *format, ...)
{
    // One call keeps at most 8191 bytes; longer text is cut.
    char line[8192];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        captured.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n)
                                                                     : sizeof line - 1);
}

void end_process(int16_t status)
{
    // Only the low byte stays, so -1 becomes 255.
    end_status = status & 0xFF;
    longjmp(at_end, 1);
}

command_result run_command(const std::vector<std::string> &words)
{
    std::vector<std::string> all{"morvex"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &w : all)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    captured.clear();
    // After the jump setjmp gives 1, so the command is not started again.
    if (setjmp(at_end) == 0)
        morvex_command(static_cast<int16_t>(all.size()), argv.data());
    return {captured, end_status};
}
