// Which store keeps the attribute bits of an entry: the one its volume's
// profile names (volume_profile.cpp), which tells the kinds of volume apart
// by the file system's magic number, with a probe where the magic alone
// cannot tell.
#include "attr_store.h"
#include "volume_profile.h"

// Where the file system cannot be asked, nothing is known of the entry.
static int16_t read_nothing(const store_entry &)
{
    return -1;
}

static int16_t write_nothing(const store_inode &, uint16_t)
{
    return -1;
}

static const attr_store unknown_store = {read_nothing, write_nothing, nullptr, nullptr};

const attr_store &store_for(const store_entry &entry)
{
    const attr_store *store = profile_of_path(entry.path, entry.st->st_dev, entry.open_fd).store;
    return store != nullptr ? *store : unknown_store;
}
