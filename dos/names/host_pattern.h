// A long wildcard pattern matched against host names, as a user of the host
// reads one: "*" any run of characters (none too), "?" exactly one, every
// other character itself as the host compares letters. Names and patterns
// are UTF-8, split into characters as utf8_chars.h splits them.
#ifndef MORVEX_HOST_PATTERN_H
#define MORVEX_HOST_PATTERN_H

#include <stddef.h>

// Whether the character `a` (`a_length` bytes) of a pattern stands for the
// character `b` (`b_length` bytes) of a name under the host's letter case.
typedef bool (*same_char_rule)(const char *a, size_t a_length, const char *b, size_t b_length);

// Linux's rule, the one its directories are found by: ASCII letters equal
// regardless of case, every other character only to itself.
bool same_char_ascii_fold(const char *a, size_t a_length, const char *b, size_t b_length);

// Whether the whole `name` matches the whole `pattern`.
bool host_pattern_matches(const char *pattern, const char *name, same_char_rule same);

#endif
