// Entries a run changed whose lines the system has not taken yet: a pipe or
// a terminal may wait for its reader. Each stays held, so that a stop puts
// it back through the inode written, and goes once its line is delivered. A
// few are kept at a time; a full ring hands its lines over first, so that a
// change to a pipe writes its lines a few at a time, not one by one.
#ifndef MORVEX_UNDELIVERED_H
#define MORVEX_UNDELIVERED_H

#include <stdint.h>

#include "attr_store.h"
#include "host_attr.h"

// Takes over `held` and what its write undoes, whose line is the `line`th,
// until that line is delivered. Leaves `held` released and `before` clear.
// With the step held; a stop while lines are handed over ends the run there.
void keep_until_delivered(held_entry *held, prior_state *before, uint64_t line);

// Hands over the lines of every entry kept, and lets them go. With the step
// held; a stop meanwhile ends the run there.
void deliver_kept();

// For a stop, with the step held: puts back, newest first, every entry kept
// whose line was not delivered.
void put_back_undelivered();

#endif
