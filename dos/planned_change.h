// The change the command's words ask for, which a binding reads to know a
// write before the command asks it: the command fills it from its words
// before its first search, and makes every write by this same rule.
#ifndef MORVEX_PLANNED_CHANGE_H
#define MORVEX_PLANNED_CHANGE_H

#include <stdint.h>

#include "platform_limits.h"
#include "services.h"

extern uint16_t keep_mask;        // bits of the entry's own word that survive
extern uint16_t set_bits;         // bits forced on
extern uint16_t change_requested; // 1 once a letter was met

// Whether the change words ask to write an entry whose word reads `word`:
// a change was requested and the entry is no volume label.
inline bool change_applies(uint16_t word)
{
    return change_requested && !(word & attr_volume);
}

// The word a change makes of `word`: the bits no letter names kept, the
// directory bit always, the high byte cleared, the letters' bits set.
inline uint16_t changed_word(uint16_t word)
{
    return static_cast<uint16_t>(((keep_mask | attr_directory) & word) | set_bits);
}

// Whether a directory prefix and a found name of these lengths fit together
// in the command's path buffer; an entry whose path does not is read as a
// failed read.
inline bool full_path_fits(unsigned prefix_length, unsigned name_length)
{
    return prefix_length + name_length < path_buffer_size;
}

#endif
