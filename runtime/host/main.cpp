#include <stdint.h>

#include "command.h"

int main(int argc, char **argv)
{
    // The DOS start-up hands over at most 32 words; the host keeps them all,
    // but the word count is a 16-bit number.
    int16_t word_count = argc > 32767 ? 32767 : static_cast<int16_t>(argc);
    morvex_command(word_count, argv);
}
