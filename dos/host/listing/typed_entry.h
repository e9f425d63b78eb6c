// The entry a name typed reaches by its host name in a directory read whole:
// the entry of exactly that host name, else, for a long name, the first
// whose host name is equal under the case fold, as a directory of a pattern
// is found; never one by its 8.3 name.
#ifndef MORVEX_TYPED_ENTRY_H
#define MORVEX_TYPED_ENTRY_H

#include <stddef.h>

#include "host_dir.h"

// The index of that entry in `listing.entries` (equal under the fold only
// where `by_fold`), or the number of entries when none has such a name.
size_t typed_entry_index(const dir_listing &listing, const char *name, bool by_fold);

#endif
