/*
 * Scans the listing once, returning at an exact match and holding the first case-blind one until
 * the end.
 */
#include "typed_entry.h"

#include <string.h>

#include "ascii_case.h"

size_t typed_entry_index(const dir_listing &listing, const char *name, bool by_fold)
{
    size_t count = listing.entries.size(), length = strlen(name), first_by_fold = count;
    for (size_t i = 0; i < count; i++) {
        const char *host_name = listing.host_name(listing.entries[i]);
        if (strcmp(host_name, name) == 0)
            return i;
        // `first_by_fold` still at `count` means none yet; typing "readme" against "README",
        // "readme" notes 0 but returns 1.
        if (by_fold && first_by_fold == count && strlen(host_name) == length &&
            equal_ignoring_case(host_name, name, length))
            first_by_fold = i;
    }
    return first_by_fold;
}
