// Change words (+, -, r, h, s, a) and the attribute change of one entry.
#ifndef MORVEX_CHANGE_H
#define MORVEX_CHANGE_H

#include <stdint.h>

#include "planned_change.h"

extern planned_change planned;   // the change the words ask for
extern uint16_t set_mode;         // sign in force: 0x00FF set, 0 clear
extern uint16_t bad_parameter;    // 1 once any other character was met

// Reads words 2 onward into the change state. On an invalid character it
// prints "Invalid or missing parameters" and ends the process with status 1.
void read_change_words(int16_t word_count, char *const *words);

// Computes the current entry's new word into entry_attr and writes it to
// full_path. Returns true when the write succeeded.
bool apply_change();

#endif
