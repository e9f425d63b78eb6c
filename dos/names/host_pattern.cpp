#include "host_pattern.h"

#include "ascii_case.h"
#include "utf8_chars.h"

bool same_char_ascii_fold(const char *a, size_t a_length, const char *b, size_t b_length)
{
    return a_length == b_length && equal_ignoring_case(a, b, a_length);
}

// The usual walk with one step back: on a mismatch after a "*", that star
// takes one more character of the name and the rest is tried again. The
// last star alone ever needs trying again, so the walk is at most the
// pattern's length for each character of the name.
bool host_pattern_matches(const char *pattern, const char *name, same_char_rule same)
{
    const char *p = pattern, *n = name;
    const char *star = nullptr, *star_name = nullptr;
    while (*n != '\0') {
        size_t name_length = utf8_char_length(n);
        if (*p == '*') {
            star = ++p;
            star_name = n;
            continue;
        }
        if (*p != '\0') {
            size_t pattern_length = utf8_char_length(p);
            if (*p == '?' || same(p, pattern_length, n, name_length)) {
                p += pattern_length;
                n += name_length;
                continue;
            }
        }
        if (star == nullptr)
            return false;
        p = star;
        star_name += utf8_char_length(star_name);
        n = star_name;
    }
    while (*p == '*')
        p++;
    return *p == '\0';
}
