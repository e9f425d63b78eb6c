/*
 * Converts text between UTF-8, UTF-16 and a code page. Each UTF conversion empties its result,
 * asks Windows for the size, then converts into a string of that size. The code page route goes
 * one character at a time, so a character that the page lacks costs one "?" and leaves its
 * neighbours alone.
 */
#include "win32_text.h"

#include <windows.h>

#include <wchar.h>

bool utf8_to_wide(const char *text, size_t length, std::wstring *out)
{
    out->clear();
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here as valid.
    if (length == 0)
        return true;
    // The Win32 call takes its length as an int; a larger one would not survive the cast below.
    if (length > 0x7FFFFFFF)
        return false;
    int in = static_cast<int>(length);
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, in, nullptr, 0);
    if (size <= 0)
        return false;
    out->resize(static_cast<size_t>(size));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, in, out->data(), size) == size;
}

static bool to_utf8(const wchar_t *text, DWORD flags, std::string *out)
{
    out->clear();
    // The length -1 makes the size count the closing NUL, which the last resize drops: "abc" gives
    // 4, then 3.
    int size = WideCharToMultiByte(CP_UTF8, flags, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    out->resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, flags, text, -1, out->data(), size, nullptr, nullptr) != size) {
        out->clear();
        return false;
    }
    out->resize(static_cast<size_t>(size - 1));
    return true;
}

bool wide_to_utf8_exact(const wchar_t *text, std::string *out)
{
    return to_utf8(text, WC_ERR_INVALID_CHARS, out);
}

std::string wide_to_utf8(const wchar_t *text)
{
    std::string out;
    to_utf8(text, 0, &out);
    return out;
}

// A code page that takes no flags (UTF-8, UTF-7, the ISO 2022 ones) is
// asked instead whether the bytes give the character back.
void append_in_code_page(unsigned code_page, const wchar_t *c, int units, std::string *bytes)
{
    char buffer[16];
    BOOL defaulted = FALSE;
    int size = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, c, units, buffer,
                                   sizeof buffer, nullptr, &defaulted);
    if (size <= 0) {
        size = WideCharToMultiByte(code_page, 0, c, units, buffer, sizeof buffer, nullptr,
                                   nullptr);
        wchar_t back[4];
        // The order matters: a failed conversion stops before its size is used, and the unit
        // counts must agree before the units are compared.
        defaulted = size <= 0 ||
                    MultiByteToWideChar(code_page, 0, buffer, size, back, 4) != units ||
                    wmemcmp(back, c, static_cast<size_t>(units)) != 0;
    }
    if (defaulted)
        *bytes += '?';
    else
        bytes->append(buffer, static_cast<size_t>(size));
}

std::string wide_to_code_page(unsigned code_page, const wchar_t *text, size_t length)
{
    std::string bytes;
    for (size_t at = 0; at < length;) {
        // The length test comes before the look at the next unit. A surrogate without its partner
        // goes on alone, as one unit.
        bool pair = IS_HIGH_SURROGATE(text[at]) && at + 1 < length &&
                    IS_LOW_SURROGATE(text[at + 1]);
        int units = pair ? 2 : 1;
        append_in_code_page(code_page, text + at, units, &bytes);
        at += static_cast<size_t>(units);
    }
    return bytes;
}
