// 8.3 names for a directory listed in its volume's own order, where some
// entries bring the DOS name their volume keeps (NTFS's, Windows' short
// names): a stored name is its entry's and is given out first, as a valid
// 8.3 name would be; every other entry is named by the alias rule around
// them, in ascending byte order of its host name as everywhere else.
#ifndef MORVEX_STORED_FIRST_H
#define MORVEX_STORED_FIRST_H

#include <vector>

struct naming_item {
    const char *key;   // the stored DOS name (a valid 8.3 name), else the host name
    char *short_name;  // 13 bytes for the 8.3 name given
    bool stored;
};

// Gives each item its 8.3 name. `items` ends up in the order they were
// named in: by key, a stored name before a host name of the same bytes, so
// that no other entry takes the volume's own name from its entry; items of
// equal keys otherwise keep their order.
void assign_short_names_stored_first(std::vector<naming_item> *items);

#endif
