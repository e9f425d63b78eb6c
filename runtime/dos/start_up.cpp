// From the DOS command tail to the command routine.
#include "command.h"
#include "command_tail.h"

// The program segment prefix: the tail's length at 80h, its text from 81h
// (placed by the linker script).
extern "C" const unsigned char psp_tail[128];

static char tail_copy[128];
static char program_name[] = "MORVEX";
static char *words[max_words];

extern "C" [[noreturn]] void dos_start()
{
    // The first directory search writes over the tail (the default transfer
    // area is the tail's own place), so the words live in a copy.
    unsigned length = psp_tail[0];
    if (length > sizeof tail_copy - 1)
        length = sizeof tail_copy - 1;
    for (unsigned i = 0; i < length; i++)
        tail_copy[i] = static_cast<char>(psp_tail[1 + i]);
    int16_t word_count = split_command_tail(tail_copy, length, program_name, words);
    morvex_command(word_count, words);
}
