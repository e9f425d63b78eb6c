// Standard output and process end on Linux and Windows: stdio (whose text
// mode on Windows ends each line with CR LF, as DOS does) and exit.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime.h"

void out_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void end_process(int16_t status)
{
    exit(status & 0xFF);
}
