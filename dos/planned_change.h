// The rule by which a planned change makes an entry's word, the same for
// the command, which writes, and for a binding, which may write ahead.
#ifndef MORVEX_PLANNED_CHANGE_H
#define MORVEX_PLANNED_CHANGE_H

#include <stdint.h>

#include "platform_limits.h"
#include "services.h"

// Whether the change words ask to write an entry whose word reads `word`:
// a change was requested and the entry is no volume label.
inline bool change_applies(const planned_change &change, uint16_t word)
{
    return change.requested && !(word & attr_volume);
}

// The word a change makes of `word`: the bits no letter names kept, the
// directory bit always, the high byte cleared, the letters' bits set.
inline uint16_t changed_word(const planned_change &change, uint16_t word)
{
    return static_cast<uint16_t>(((change.keep_mask | attr_directory) & word) | change.set_bits);
}

// Whether a directory prefix and a found name of these lengths fit together
// in the command's path buffer; an entry whose path does not is read as a
// failed read.
inline bool full_path_fits(unsigned prefix_length, unsigned name_length)
{
    return prefix_length + name_length < path_buffer_size;
}

#endif
