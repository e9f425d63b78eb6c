// split_dir_prefix and the case folds on any text: no byte written outside a
// buffer of exactly the text's size, the prefix is the text up to its last
// separator, and the folds are idempotent and change only letters.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "case_fold.h"
#include "text.h"

static bool is_separator(char c)
{
    return c == ':' || c == '/' || c == '\\';
}

static std::string folded(const std::string &text, void (*fold)(char *))
{
    char *copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    fold(copy);
    std::string out(copy);
    delete[] copy;
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    // Exactly the room the caller must give: the whole text and its NUL.
    char *path = new char[text.size() + 1];
    char *prefix = new char[text.size() + 1];
    memcpy(path, text.c_str(), text.size() + 1);
    const char *name = split_dir_prefix(prefix, path);

    size_t cut = text.find_last_of(":/\\");
    size_t prefix_length = cut == std::string::npos ? 0 : cut + 1;
    if (name != path + prefix_length || strlen(prefix) != prefix_length ||
        memcmp(prefix, path, prefix_length) != 0 || text_length(path) != text.size())
        abort();
    for (const char *p = name; *p; p++)
        if (is_separator(*p))
            abort();
    delete[] prefix;
    delete[] path;

    std::string lower = folded(text, str_lower), upper = folded(text, str_upper);
    if (lower.size() != text.size() || upper.size() != text.size())
        abort();
    if (folded(lower, str_lower) != lower || folded(upper, str_upper) != upper ||
        folded(upper, str_lower) != lower || folded(lower, str_upper) != upper)
        abort();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char l = static_cast<unsigned char>(lower[i]);
        unsigned char u = static_cast<unsigned char>(upper[i]);
        bool letter = (c & 0x1F) >= 1 && (c & 0x1F) <= 26 && (c & 0x40);
        if ((l != c && l != (c | 0x20)) || (u != c && u != (c & ~0x20)))
            abort();
        if (!letter && (l != c || u != c))
            abort();
        if (l != fold_lower(c) || u != fold_upper(c))
            abort();
    }
    return 0;
}
