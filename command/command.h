// The attribute command: lists the entries that match a DOS path pattern with
// their attribute marks and, when change words ask for it, changes them.
#ifndef MORVEX_COMMAND_H
#define MORVEX_COMMAND_H

#include <stdint.h>

#include "platform_limits.h"

// Runs the whole command on the command-line words (word 0 is not used) and
// ends the process through end_process(); it never returns.
[[noreturn]] void morvex_command(int16_t word_count, char *const *words);

// Run-wide state shared by the listing and the change steps.
extern uint16_t entry_attr;
extern char full_path[path_buffer_size];

#endif
