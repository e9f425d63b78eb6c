// Cutting the DOS command tail into the command's words.
#ifndef MORVEX_COMMAND_TAIL_H
#define MORVEX_COMMAND_TAIL_H

#include <stdint.h>

// Words handed to the command, word 0 included.
constexpr unsigned max_words = 32;

// Cuts the `length` bytes of `tail` into words at runs of separators (09h-0Dh
// and 20h, with or without the top bit), in place: the byte after each word
// becomes a NUL, so `tail` needs room for length + 1 bytes. A NUL ends the
// tail. There is no quoting or escaping and no word is empty. words[0] is
// `word0`; words 1 onward come from the tail, and text beyond the last of the
// 32 words is dropped.
// Returns the number of words, word 0 included.
int16_t split_command_tail(char *tail, unsigned length, char *word0, char *words[max_words]);

#endif
