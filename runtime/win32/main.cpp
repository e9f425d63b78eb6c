// The Windows start-up: the C runtime's wide argv, handed to the command as
// UTF-8, so that quoted paths with blanks and names in any script arrive whole.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "command.h"
#include "win32_text.h"

// No wildcard expansion of the arguments by the C runtime: the pattern is the
// command's to match.
extern "C" {
int _dowildcard = 0;
}

// A word that is not valid UTF-16 (an unpaired surrogate) has no UTF-8 form.
// Replacing the surrogate would make it another word, a pattern that finds
// another name; it arrives instead as one byte that no UTF-8 text holds, so
// a pattern finds nothing and a change word is an invalid parameter.
static const char not_text[] = "\xFF";

int wmain(int argc, wchar_t **argv)
{
    // The word count is a 16-bit number.
    int word_count = argc > 32767 ? 32767 : argc;
    std::vector<std::string> texts(static_cast<size_t>(word_count));
    for (int i = 0; i < word_count; i++) {
        if (!wide_to_utf8_exact(argv[i], &texts[i]))
            texts[i] = not_text;
    }
    std::vector<char *> words;
    for (std::string &text : texts)
        words.push_back(text.data());
    words.push_back(nullptr);
    morvex_command(static_cast<int16_t>(word_count), words.data());
}
