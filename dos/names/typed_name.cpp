/*
 * Sorts a typed path component into long name, long pattern or literal by its wildcards, dots and
 * part lengths. A long name is also a literal, while a long pattern is neither.
 */
#include "typed_name.h"

#include <string.h>

#include "short_names.h"
#include "utf8_chars.h"

static bool has_wildcard(const char *component)
{
    return strpbrk(component, "*?") != nullptr;
}

static bool is_dot_name(const char *component)
{
    return strcmp(component, ".") == 0 || strcmp(component, "..") == 0;
}

bool is_typed_long_name(const char *component)
{
    // Dot names go first: the 8.3 check refuses a leading dot, so they would otherwise count as
    // long names.
    if (has_wildcard(component) || is_dot_name(component))
        return false;
    size_t length = strlen(component);
    if (is_valid_short_name(component, length))
        return false;
    // "NAME." is DOS's way to write NAME without an extension.
    return !(length >= 2 && component[length - 1] == '.' &&
             memchr(component, '.', length - 1) == nullptr &&
             is_valid_short_name(component, length - 1));
}

bool is_typed_long_pattern(const char *component)
{
    if (!has_wildcard(component))
        return false;
    size_t name_part = 0, extension = 0;
    bool dot = false;
    for (const char *at = component; *at != '\0'; at += utf8_char_length(at)) {
        if (*at == '.') {
            // A second dot settles it, whatever the lengths.
            if (dot)
                return true;
            dot = true;
        } else if (dot) {
            extension++;
        } else {
            name_part++;
        }
    }
    // report_final*.doc counts 13 and 3, so it is long; *.* counts 1 and 1 and is not.
    return name_part > 8 || extension > 3;
}

bool is_typed_literal(const char *component)
{
    return !has_wildcard(component) && !is_dot_name(component);
}
