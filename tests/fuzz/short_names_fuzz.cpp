// The 8.3 alias generator on any directory of host names: every name gets a
// valid 8.3 name in upper case, unique in its directory; a valid 8.3 name
// keeps its own when no name before it in byte order has taken it; and an
// alias has the smallest number free: every smaller one of its width, on the
// same base and extension, is some entry's name. The name a search hands out
// of any text is its start: at most 12 whole characters, none of them blank,
// and nothing written past its NUL.
#include <stdlib.h>
#include <string.h>

#include <set>

#include "fuzz_input.h"
#include "short_names.h"
#include "utf8_chars.h"

// An alias is BASE~N or BASE~N.EXT; an extension may hold a "~" of its own.
static bool smaller_numbers_taken(const char *alias, const std::set<std::string> &given_names)
{
    const char *dot = strchr(alias, '.');
    std::string stem(alias, dot ? dot : alias + strlen(alias));
    size_t tilde_at = stem.rfind('~');
    if (tilde_at == std::string::npos)
        return false;
    const char *tilde = alias + tilde_at;
    std::string digits = stem.substr(tilde_at + 1);
    if (digits.empty() || digits.size() > 7 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;  // every alias ends its base in ~N
    unsigned long number = strtoul(digits.c_str(), nullptr, 10);
    unsigned long smallest = 1;
    for (size_t i = 1; i < digits.size(); i++)
        smallest *= 10;
    std::string base(alias, tilde), ext = dot ? std::string(dot) : std::string();
    for (unsigned long m = smallest; m < number; m++)
        if (!given_names.count(base + "~" + std::to_string(m) + ext))
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A directory holds each name once, without "/" or NUL, and never "." or "..".
    std::set<std::string> unique;
    for (const std::string &piece : split_at(data, size, '/')) {
        std::string name = piece.substr(0, piece.find('\0'));
        if (!name.empty() && name != "." && name != "..")
            unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    std::vector<const char *> pointers;
    for (const std::string &n : names)
        pointers.push_back(n.c_str());

    char (*short_names)[13] = new char[names.size() + 1][13];
    memset(short_names, 0x5A, (names.size() + 1) * 13);
    assign_short_names(pointers.data(), names.size(), short_names);
    for (char b : short_names[names.size()])
        if (b != 0x5A)
            abort();  // wrote past the last name

    std::set<std::string> given_names(&short_names[0], &short_names[0] + names.size());
    std::set<std::string> given, kept;
    for (size_t i = 0; i < names.size(); i++) {
        const char *s = short_names[i];
        size_t length = strnlen(s, 13);
        if (length == 0 || length > 12 || !is_valid_short_name(s, length) || upper(s) != s)
            abort();
        if (!given.insert(s).second)
            abort();  // two entries with one 8.3 name
        const std::string &name = names[i];
        bool own_name = is_valid_short_name(name.data(), name.size()) && upper(name) == s;
        if (is_valid_short_name(name.data(), name.size()) && kept.insert(upper(name)).second &&
            !own_name)
            abort();
        if (!own_name && !smaller_numbers_taken(s, given_names))
            abort();
    }
    delete[] short_names;

    for (const std::string &name : names) {
        char found[short_name_size + 1];
        memset(found, 0x5A, sizeof found);
        std::string text = name.substr(0, short_name_size - 1);
        copy_found_name(text.c_str(), found);
        size_t length = strnlen(found, sizeof found);
        if (length == sizeof found || text.compare(0, length, found) != 0 ||
            utf8_char_count(found) > 12 || strchr(found, ' ') != nullptr)
            abort();
        // It stops at the text's end, at a blank or after a 12th character,
        // and never inside a character.
        size_t at = 0;
        while (at < length)
            at += utf8_char_length(text.c_str() + at);
        if (at != length ||
            (length < text.size() && text[length] != ' ' && utf8_char_count(found) != 12))
            abort();
        for (size_t i = length + 1; i < sizeof found; i++)
            if (found[i] != 0x5A)
                abort();
    }
    return 0;
}
