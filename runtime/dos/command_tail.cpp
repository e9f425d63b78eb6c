#include "command_tail.h"

// DOS shells pass the top bit through, so 89h-8Dh and A0h separate like the
// tab, line-end and blank bytes they mirror.
static bool is_separator(char c)
{
    unsigned char low7 = static_cast<unsigned char>(c) & 0x7F;
    return (low7 >= 0x09 && low7 <= 0x0D) || low7 == 0x20;
}

int16_t split_command_tail(char *tail, unsigned length, char *word0, char *words[max_words])
{
    words[0] = word0;
    unsigned count = 1;
    unsigned i = 0;
    // A NUL ends the tail: a word that began with one would be empty.
    for (unsigned n = 0; n < length; n++) {
        if (tail[n] == '\0') {
            length = n;
            break;
        }
    }
    tail[length] = '\0';
    while (count < max_words) {
        while (i < length && is_separator(tail[i]))
            i++;
        if (i == length)
            break;
        words[count++] = tail + i;
        while (i < length && !is_separator(tail[i]))
            i++;
        if (i < length)
            tail[i++] = '\0';
    }
    return static_cast<int16_t>(count);
}
