// The letter-case rule of MORVEX and the text it works on, fixed by the build.
// The command lowers a pattern's directory part by it, and a binding that
// answers the paths the command builds from that part folds them the same way:
// so the rule stands beside the services header, for both sides.
//
// MORVEX.COM's text is one byte a character in the DOS code page, and its
// build defines MORVEX_TEXT_CODE_PAGE: a byte whose low seven bits are a
// capital A-Z folds to lower case by adding 0x20, so 0xC1-0xDA fold as well as
// A-Z, as DOS programs have always done. The Linux and Windows programs' text
// is UTF-8, where 0xC3-0xDA begin two-byte characters: only A-Z fold there, and
// every byte of a longer character stays as it is. Neither rule depends on a
// locale.
#ifndef MORVEX_CASE_FOLD_H
#define MORVEX_CASE_FOLD_H

#include "text_form.h"

constexpr unsigned char code_page_fold_lower(unsigned char c)
{
    unsigned char low7 = c & 0x7F;
    return (low7 >= 0x41 && low7 <= 0x5A) ? c + 0x20 : c;
}

constexpr unsigned char code_page_fold_upper(unsigned char c)
{
    unsigned char low7 = c & 0x7F;
    return (low7 >= 0x61 && low7 <= 0x7A) ? c - 0x20 : c;
}

constexpr unsigned char utf8_fold_lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}

constexpr unsigned char utf8_fold_upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

constexpr unsigned char fold_lower(unsigned char c)
{
    return text_is_utf8 ? utf8_fold_lower(c) : code_page_fold_lower(c);
}

constexpr unsigned char fold_upper(unsigned char c)
{
    return text_is_utf8 ? utf8_fold_upper(c) : code_page_fold_upper(c);
}

static_assert(code_page_fold_lower('A') == 'a' && code_page_fold_lower(0xC1) == 0xE1);
static_assert(code_page_fold_lower(0x40) == 0x40 && code_page_fold_lower(0xDB) == 0xDB);
static_assert(code_page_fold_upper(0xE1) == 0xC1 && code_page_fold_upper(0xFB) == 0xFB);
static_assert(utf8_fold_lower('Z') == 'z' && utf8_fold_lower(0xC3) == 0xC3);
static_assert(utf8_fold_upper('a') == 'A' && utf8_fold_upper(0xE1) == 0xE1);

#endif
