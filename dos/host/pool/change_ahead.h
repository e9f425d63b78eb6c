// The change a run will ask for, told to the host binding before the command
// runs, so that a search can make each entry's write ahead of the listing.
// The binding writes ahead only the word the command will ask for, entries
// the command will ask to write, and no more than the pool's window ahead;
// when the command asks for a write, it gets that write's result, or the
// write is made then if the word differs.
#ifndef MORVEX_CHANGE_AHEAD_H
#define MORVEX_CHANGE_AHEAD_H

#include <stdint.h>

// The command writes ((keep_mask | directory bit) & word) | set_bits to every
// entry whose word as read has no volume bit.
void plan_change_ahead(uint16_t keep_mask, uint16_t set_bits);

#endif
