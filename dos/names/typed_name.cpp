/*
 * Rules out patterns, dot entries and 8.3 names in turn; what remains is a long name.
 */
#include "typed_name.h"

#include <string.h>

#include "short_names.h"

bool is_typed_long_name(const char *component)
{
    if (strpbrk(component, "*?") != nullptr || strcmp(component, ".") == 0 ||
        strcmp(component, "..") == 0)
        return false;
    size_t length = strlen(component);
    // A trailing dot fails here, so "README." is decided below without it.
    if (is_valid_short_name(component, length))
        return false;
    // "NAME." is DOS's way to write NAME without an extension.
    return !(length >= 2 && component[length - 1] == '.' &&
             memchr(component, '.', length - 1) == nullptr &&
             is_valid_short_name(component, length - 1));
}
