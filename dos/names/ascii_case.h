// Letter case of host names: ASCII letters only, so that the bytes of a UTF-8
// sequence are never changed. (The command's own fold, case_fold.h, is this
// rule in the Linux and Windows programs; MORVEX.COM's folds 0xC1-0xDA too.)
#ifndef MORVEX_ASCII_CASE_H
#define MORVEX_ASCII_CASE_H

#include <stddef.h>

constexpr char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// ASCII letters equal regardless of case; every other byte as it is.
constexpr bool equal_ignoring_case(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

static_assert(ascii_upper('a') == 'A' && ascii_upper('{') == '{' && ascii_lower('@') == '@');

#endif
