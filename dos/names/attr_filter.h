// Which entries a search's attribute filter lets through, as DOS decides it:
// an entry with the hidden, system or directory bit comes back only when
// that bit is in the filter; every other entry always does.
#ifndef MORVEX_ATTR_FILTER_H
#define MORVEX_ATTR_FILTER_H

#include <stdint.h>

#include "services.h"

constexpr uint16_t filtered_attrs = attr_hidden | attr_system | attr_directory;

// True when `filter` lets every entry through: no word need be read to know.
constexpr bool filter_admits_all(uint16_t filter)
{
    return (filter & filtered_attrs) == filtered_attrs;
}

// True when `filter` lets an entry whose attribute word is `word` through.
constexpr bool filter_admits(uint16_t filter, uint16_t word)
{
    return (word & filtered_attrs & ~filter) == 0;
}

static_assert(filter_admits(attr_hidden, attr_hidden | attr_archive) &&
              !filter_admits(attr_hidden, attr_system) && filter_admits(0, attr_read_only));

#endif
