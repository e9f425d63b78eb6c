#include <stdint.h>

#include "case_fold.h"
#include "change.h"
#include "change_ahead.h"
#include "command.h"

// True when every change word holds only the signs and letters the command
// reads, so that its reader can run here without ending the process.
static bool change_words_valid(int16_t word_count, char *const *words)
{
    for (int16_t w = 2; w < word_count; w++) {
        for (const char *p = words[w]; *p != '\0'; p++) {
            switch (fold_lower(static_cast<unsigned char>(*p))) {
            case '+': case '-': case 'r': case 'h': case 's': case 'a':
                break;
            default:
                return false;
            }
        }
    }
    return true;
}

int main(int argc, char **argv)
{
    // The DOS start-up hands over at most 32 words; the host keeps them all,
    // but the word count is a 16-bit number.
    int16_t word_count = argc > 32767 ? 32767 : static_cast<int16_t>(argc);
    // The change is known before the command runs: the host binding can make
    // the writes ahead of the listing, each as the command will ask for it.
    if (change_words_valid(word_count, argv)) {
        read_change_words(word_count, argv);
        if (change_requested)
            plan_change_ahead(keep_mask, set_bits);
    }
    morvex_command(word_count, argv);
}
