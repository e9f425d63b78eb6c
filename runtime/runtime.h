// What the command needs from the platform it runs on: formatted text on
// standard output and the end of the process.
#ifndef MORVEX_RUNTIME_H
#define MORVEX_RUNTIME_H

#include <stdint.h>

// printf for the directives "%-20s", "%14s", "%s" and "%u" (unsigned int): a
// width is a minimum filled with blanks; a longer string is printed whole. A
// line feed ends a line in the platform's own way. A failed write is ignored.
void out_format(const char *format, ...);

// Flushes standard output and ends the process with the low 8 bits of `status`.
[[noreturn]] void end_process(int16_t status);

#endif
