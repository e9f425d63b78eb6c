// Characters of UTF-8 text, where the Linux and Windows programs' names and
// patterns are UTF-8: a well-formed sequence is one character; a byte that
// begins none (a stray continuation byte, an overlong form, a surrogate, a
// sequence cut short) is a character of its own, so that any text splits into
// characters and no byte is lost or merged with its neighbours.
#ifndef MORVEX_UTF8_CHARS_H
#define MORVEX_UTF8_CHARS_H

#include <stddef.h>
#include <stdint.h>

// Bytes of the character that starts at `text`, which is not its NUL.
constexpr size_t utf8_char_length(const char *text)
{
    auto p = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = p(0);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    if (p(1) < low || p(1) > high)
        return 1;
    for (size_t i = 2; i < length; i++) {
        if (p(i) < 0x80 || p(i) > 0xBF)
            return 1;
    }
    return length;
}

// The code point of a well-formed character of `length` bytes (a byte of its
// own: that byte's value).
constexpr uint32_t utf8_code_point(const char *text, size_t length)
{
    unsigned char lead = static_cast<unsigned char>(text[0]);
    if (length == 1)
        return lead;
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++)
        point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return point;
}

// Characters in the NUL-terminated `text`.
constexpr size_t utf8_char_count(const char *text)
{
    size_t count = 0;
    for (; *text != '\0'; text += utf8_char_length(text))
        count++;
    return count;
}

static_assert(utf8_char_length("\xC3\xA9") == 2 && utf8_char_length("\xC3") == 1 &&
              utf8_char_length("\xE2\x94\x80") == 3 && utf8_char_length("\xED\xA0\x80") == 1 &&
              utf8_char_length("\xC0\xAF") == 1 && utf8_char_length("\xF0\x9F\x98\x80") == 4);
static_assert(utf8_code_point("\xC3\xA9", 2) == 0xE9 && utf8_code_point("\xE2\x94\x80", 3) == 0x2500);
static_assert(utf8_char_count("caf\xC3\xA9") == 4 && utf8_char_count("\xE5\x92\x96\xE5") == 2);

#endif
