// Standard output as whole lines. The text formatted goes into a buffer of
// our own, written out by whole lines: at each line feed to a terminal, and
// to a file or a pipe as soon as PIPE_BUF bytes of complete lines wait. Each
// write is at most PIPE_BUF bytes and ends at a line feed (but for a line
// longer than that), so that a pipe's reader never gets part of a line, and a
// line still being formatted is never written before its end.
//
// A line is delivered once the system has taken it; to a file or a memory
// device, which a stop writes out without waiting, once it is complete. A
// write that waits for a reader gives up when a stop comes (stop_watch.h):
// the lines it did not hand over are not delivered, and what they say is
// put back.
#ifndef MORVEX_LINE_OUTPUT_H
#define MORVEX_LINE_OUTPUT_H

#include <stdint.h>

// The lines formatted so far, complete ones only.
uint64_t lines_formatted();

// The complete lines the system has taken so far (to a file: formatted).
uint64_t lines_delivered();

// Hands the system the complete lines up to the `through`th, waiting for
// a reader as long as it takes. A stop meanwhile ends the run here (the
// lines not taken count as not delivered). With the step held; returns at
// once where output has failed.
void hand_over_lines(uint64_t through);

// Writes out the complete lines the system takes without waiting: a stop's.
void write_out_ready_lines();

// Says once on standard error why output was lost, if it was.
void say_lost_output();

#endif
