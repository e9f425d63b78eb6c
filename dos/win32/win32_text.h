// Texts across the boundary: the command's bytes are UTF-8, Win32's wide
// calls take UTF-16.
#ifndef MORVEX_WIN32_TEXT_H
#define MORVEX_WIN32_TEXT_H

#include <stddef.h>

#include <string>

// `length` bytes of UTF-8 as UTF-16; false when they are not valid UTF-8.
bool utf8_to_wide(const char *text, size_t length, std::wstring *out);

// A UTF-16 text as UTF-8; false when it is not valid UTF-16 (an unpaired
// surrogate), and then `out` is empty.
bool wide_to_utf8_exact(const wchar_t *text, std::string *out);

// A UTF-16 name as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(const wchar_t *text);

// Appends to `bytes` the code page's bytes for the one character at `c`
// (`units` UTF-16 units: one, or a surrogate pair), or one "?" where the
// page has not that very character. Never a look-alike: Windows' best fit
// would turn U+FF02 into a quote and U+2215 into a slash, which a batch file
// reading the text back takes for what no name held.
void append_in_code_page(unsigned code_page, const wchar_t *c, int units, std::string *bytes);

// `length` UTF-16 units in the code page, each character as above.
std::string wide_to_code_page(unsigned code_page, const wchar_t *text, size_t length);

#endif
