// A catchable stop (interrupt, end, hang-up, quit, a closed pipe) ends a run
// between two of its steps, never inside one. The command's thread takes
// these signals (every thread the binding starts blocks them); a stop that
// comes in a step waits for its end, or cuts short a write that waits for a
// reader. Then the complete lines the system takes at once are written out,
// the binding takes back what it did beyond the lines delivered, lost output
// is said, and the process ends with that signal, as it would have.
#ifndef MORVEX_STOP_WATCH_H
#define MORVEX_STOP_WATCH_H

#include <signal.h>

// Catches the stop signals not ignored at start (nohup, a background job:
// those stay ignored). Once, on the command's thread, before it runs.
void watch_stops();

// The binding's part of a stop: called on the command's thread between two
// steps, once the lines the system takes at once are written out; it puts
// back what has no line delivered (line_output.h). The threads working ahead
// are its own to stop.
void on_stop(void (*take_back)());

// A step a stop must not cut: a change and what records it, the hand-over
// of an entry, a write of lines to standard output. On the command's thread
// alone; not nested.
void hold_step();
void end_step();

struct step_held {
    step_held() { hold_step(); }
    ~step_held() { end_step(); }
    step_held(const step_held &) = delete;
    step_held &operator=(const step_held &) = delete;
};

// The stop that came during the step in hand, or 0: a write that waits for
// a reader gives up for it.
int stop_waiting();

// Whether `sig` ends the run by this watch (it was not ignored at start).
bool stop_watched(int sig);

// Ends the run by `sig` from a thread that holds the step (a closed pipe
// found by a write), as the watching thread would.
[[noreturn]] void stop_in_step(int sig);

// The signals that stop a run, for threads started with signals of their own.
const sigset_t *stop_signal_set();

#endif
