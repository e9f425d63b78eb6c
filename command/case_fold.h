// The one letter-case rule of MORVEX: over unsigned byte values, a byte whose
// low seven bits are a capital A-Z folds to lower case by adding 0x20, so
// 0xC1-0xDA fold as well as A-Z. It depends on no locale or code page.
#ifndef MORVEX_CASE_FOLD_H
#define MORVEX_CASE_FOLD_H

constexpr unsigned char fold_lower(unsigned char byte)
{
    unsigned char low7 = byte & 0x7F;
    return (low7 >= 0x41 && low7 <= 0x5A) ? byte + 0x20 : byte;
}

constexpr unsigned char fold_upper(unsigned char byte)
{
    unsigned char low7 = byte & 0x7F;
    return (low7 >= 0x61 && low7 <= 0x7A) ? byte - 0x20 : byte;
}

static_assert(fold_lower('A') == 'a' && fold_lower('Z') == 'z' && fold_lower(0xC1) == 0xE1);
static_assert(fold_lower(0x40) == 0x40 && fold_lower(0x5B) == 0x5B && fold_lower(0xDB) == 0xDB);
static_assert(fold_upper(0xE1) == 0xC1 && fold_upper(0x60) == 0x60 && fold_upper(0xFB) == 0xFB);

#endif
