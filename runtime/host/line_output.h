// Standard output as whole lines. The text formatted goes into a buffer of
// our own, written out by whole lines: at each line feed to a terminal,
// and to a file or a pipe as soon as 4 KiB of complete lines wait. A line
// still being formatted is never written before its end, so that a stop
// writes out exactly the complete lines (stop_watch.h).
#ifndef MORVEX_LINE_OUTPUT_H
#define MORVEX_LINE_OUTPUT_H

#include <stdint.h>

// The lines formatted so far, complete ones only.
uint64_t lines_formatted();

// Writes out the complete lines not yet written. With the step held.
void write_out_complete_lines();

// Writes out everything formatted, with the step held: the run's end.
void write_out_all();

#endif
