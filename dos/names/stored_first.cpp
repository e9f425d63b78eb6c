/*
 * Sorts the items by key and has assign_short_names write each result through the item's own
 * pointer, so sorting moves no name buffer.
 */
#include "stored_first.h"

#include <string.h>

#include <algorithm>

#include "short_names.h"

void assign_short_names_stored_first(std::vector<naming_item> *items)
{
    std::stable_sort(items->begin(), items->end(), [](const naming_item &a, const naming_item &b) {
        // strcmp compares as unsigned bytes, giving the ascending order assign_short_names
        // expects.
        int order = strcmp(a.key, b.key);
        return order != 0 ? order < 0 : a.stored && !b.stored;
    });
    short_name_list list{
        items->data(), items->size(),
        [](const void *c, size_t i) { return static_cast<const naming_item *>(c)[i].key; },
        [](const void *c, size_t i) { return static_cast<const naming_item *>(c)[i].short_name; }};
    assign_short_names(list);
}
