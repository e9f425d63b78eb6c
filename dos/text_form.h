// The form of the text the command and its services pass each other, fixed
// by the build: MORVEX.COM's build defines MORVEX_TEXT_CODE_PAGE, and its
// text is one byte a character in the DOS code page; the Linux and Windows
// programs' text is UTF-8.
#ifndef MORVEX_TEXT_FORM_H
#define MORVEX_TEXT_FORM_H

#ifdef MORVEX_TEXT_CODE_PAGE
constexpr bool text_is_utf8 = false;
#else
constexpr bool text_is_utf8 = true;
#endif

// The most bytes one character takes in the command's text.
constexpr unsigned max_char_bytes = text_is_utf8 ? 4 : 1;

#endif
