// The Windows start-up: the C runtime's wide argv, handed to the command as
// UTF-8, so that quoted paths with blanks and names in any script arrive whole.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "command.h"

// No wildcard expansion of the arguments by the C runtime: the pattern is the
// command's to match.
extern "C" {
int _dowildcard = 0;
}

static std::string to_utf8(const wchar_t *word)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, word, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size - 1));
    return text;
}

int wmain(int argc, wchar_t **argv)
{
    // The word count is a 16-bit number.
    int word_count = argc > 32767 ? 32767 : argc;
    std::vector<std::string> texts;
    for (int i = 0; i < word_count; i++)
        texts.push_back(to_utf8(argv[i]));
    std::vector<char *> words;
    for (std::string &text : texts)
        words.push_back(text.data());
    words.push_back(nullptr);
    morvex_command(static_cast<int16_t>(word_count), words.data());
}
