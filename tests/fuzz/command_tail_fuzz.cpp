// The DOS command-tail splitter on any tail: at most 32 words, word 0
// included, none empty, each a run of the tail between separators, and
// nothing written outside the tail's room or the word list.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "command_tail.h"

static bool is_separator(unsigned char c)
{
    unsigned char low7 = c & 0x7F;
    return (low7 >= 0x09 && low7 <= 0x0D) || low7 == 0x20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // DOS gives at most 127 bytes; the splitter must not rely on that.
    if (size > 1024)
        return 0;
    std::vector<char> tail(data, data + size);
    tail.push_back('\x7F');  // room for the terminator, not yet a NUL
    char word0[] = "MORVEX";
    char **words = new char *[max_words + 1];
    words[max_words] = word0 + 1;
    int16_t count = split_command_tail(tail.data(), static_cast<unsigned>(size), word0, words);
    if (count < 1 || count > static_cast<int16_t>(max_words) || words[0] != word0 ||
        words[max_words] != word0 + 1)
        abort();

    // The runs of non-separators in the tail, in order.
    std::vector<std::string> runs;
    for (size_t i = 0; i < size;) {
        while (i < size && is_separator(data[i]))
            i++;
        size_t start = i;
        while (i < size && !is_separator(data[i]))
            i++;
        if (i > start)
            runs.emplace_back(reinterpret_cast<const char *>(data) + start, i - start);
    }
    size_t expected = runs.size() + 1 < max_words ? runs.size() + 1 : max_words;
    const char *last_end = tail.data();
    for (int16_t w = 1; w < count; w++) {
        const char *word = words[w];
        size_t length = strlen(word);
        if (length == 0 || word < last_end || word + length > tail.data() + size)
            abort();
        for (size_t i = 0; i < length; i++)
            if (is_separator(static_cast<unsigned char>(word[i])))
                abort();
        last_end = word + length;
    }
    if (static_cast<size_t>(count) > expected)
        abort();
    // Without a NUL in the tail every word is exactly its run.
    if (memchr(data, 0, size) == nullptr) {
        if (static_cast<size_t>(count) != expected)
            abort();
        for (int16_t w = 1; w < count; w++)
            if (runs[static_cast<size_t>(w - 1)] != words[w])
                abort();
    }
    delete[] words;
    return 0;
}
