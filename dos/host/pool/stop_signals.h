// The signals that stop a run and that a run may catch: interrupt, end,
// hang-up, quit and a closed pipe. While writes made ahead are provisional,
// each of them first puts those back, then ends the process with that
// signal's own status, as it would have ended without them.
#ifndef MORVEX_STOP_SIGNALS_H
#define MORVEX_STOP_SIGNALS_H

#include <signal.h>

// The set of them, for the threads to block.
const sigset_t *stop_signal_set();

// From now on, each of them not ignored runs `take_back` first (on the thread
// that takes it, in a signal handler). Once per process.
void catch_stop_signals(void (*take_back)());

#endif
