// Sorting a big directory's entries on several threads: each sorts a part,
// then the parts are merged pairwise, the merges of one round side by side.
#ifndef MORVEX_PARALLEL_SORT_H
#define MORVEX_PARALLEL_SORT_H

#include <vector>

#include "host_dir.h"

// Sorts the entries of `listing` in ascending byte order of their host names,
// as std::sort would; the threads are gone when it returns.
void sort_entries(dir_listing *listing);

#endif
