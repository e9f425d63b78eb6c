// Change words (+, -, r, h, s, a) and the attribute change of one entry.
#ifndef MORVEX_CHANGE_H
#define MORVEX_CHANGE_H

#include <stdint.h>

extern uint16_t keep_mask;        // bits of the entry's own word that survive
extern uint16_t set_bits;         // bits forced on
extern uint16_t set_mode;         // sign in force: 0x00FF set, 0 clear
extern uint16_t change_requested; // 1 once a letter was met
extern uint16_t bad_parameter;    // 1 once any other character was met

// Reads words 2 onward into the change state. On an invalid character it
// prints "Invalid or missing parameters" and ends the process with status 1.
void read_change_words(int16_t word_count, char *const *words);

// Whether the change words ask to write an entry whose word reads `word`:
// a change was requested and the entry is no volume label.
bool change_applies(uint16_t word);

// The word a change makes of `word`: the bits no letter names kept, the
// directory bit always, the high byte cleared, the letters' bits set.
uint16_t changed_word(uint16_t word);

// Computes the current entry's new word into entry_attr and writes it to
// full_path. Returns true when the write succeeded.
bool apply_change();

#endif
