#include "host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fat_dir.h"
#include "ntfs_dir.h"
#include "parallel_sort.h"
#include "short_names.h"
#include "stored_first.h"
#include "volume_profile.h"

static void clear_listing(dir_listing *out)
{
    out->names.clear();
    out->entries.clear();
    out->dots_listed = false;
}

// Volumes that keep an order of their own hand their entries out in it: NTFS
// in its index's collation order, the order Windows lists; exFAT in directory
// order, where the driver is one that answers the FAT attribute calls (Linux
// 6.7 and later), as the volume's attributes are read then. Everything else is
// listed in ascending byte order.
static volume_order order_of(int dir_fd)
{
    return profile_of_dir(dir_fd).order;
}

// Named in place: a million entries need no second copy of anything.
static void name_sorted(dir_listing *out, names_behind *behind)
{
    struct naming {
        dir_listing *listing;
        names_behind *behind;
    } context{out, behind};
    short_name_list list{
        &context, out->entries.size(),
        [](const void *c, size_t i) {
            const dir_listing *l = static_cast<const naming *>(c)->listing;
            return l->host_name(l->entries[i]);
        },
        [](const void *c, size_t i) {
            dir_listing *l = static_cast<const naming *>(c)->listing;
            return l->entries[i].short_name;
        },
        nullptr};
    if (behind != nullptr)
        list.names_given = [](const void *c, size_t n) { static_cast<const naming *>(c)->behind->given(n); };
    assign_short_names(list);
}

// Below this, naming takes less time than starting a thread for it.
static constexpr size_t fewest_named_behind = 2048;

static void name_in_byte_order(dir_listing *out, names_behind *behind)
{
    sort_entries(out);
    if (behind == nullptr || out->entries.size() < fewest_named_behind)
        name_sorted(out, nullptr);
    else
        behind->start([](void *c, names_behind *b) { name_sorted(static_cast<dir_listing *>(c), b); },
                      out);
}

// The entries stay in the driver's order; ntfs-3g hands out the DOS names
// the volume keeps, which go first.
static void name_in_driver_order(int dir_fd, dir_listing *out, bool reads_stored)
{
    size_t count = out->entries.size();
    std::vector<const char *> host_names(count);
    for (size_t i = 0; i < count; i++)
        host_names[i] = out->host_name(out->entries[i]);
    std::vector<dos_name> stored;
    if (reads_stored)
        read_ntfs_dos_names(dir_fd, host_names, &stored);
    std::vector<naming_item> items(count);
    for (size_t i = 0; i < count; i++) {
        bool has_stored = i < stored.size() && stored[i].text[0] != '\0';
        items[i] = {has_stored ? stored[i].text : host_names[i], out->entries[i].short_name,
                    has_stored};
    }
    assign_short_names_stored_first(&items);
}

// Bytes a directory is read in at a time.
static constexpr size_t dir_buffer_size = 256 * 1024;

// Entries are told to a watcher this many at a time.
static constexpr size_t watched_batch = 2048;

bool read_host_dir_at(int dir_fd, dir_listing *out, const dir_read_watcher *watcher,
                      names_behind *behind)
{
    clear_listing(out);
    int on_fat = read_fat_dir_at(dir_fd, out);
    if (on_fat != 0)
        return on_fat == 1;
    clear_listing(out);
    // Read in large pieces: a directory of a million entries takes a few
    // hundred calls. The descriptor's offset is the caller's too, so the read
    // starts from the beginning whatever was read before.
    if (lseek(dir_fd, 0, SEEK_SET) != 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[dir_buffer_size]);
    bool room = true;
    // A failed read ends the listing where it failed, as the end would.
    for (ssize_t got; room && (got = getdents64(dir_fd, buffer.get(), dir_buffer_size)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const struct dirent64 *d = reinterpret_cast<const struct dirent64 *>(buffer.get() + at);
            at += d->d_reclen;
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
                continue;
            dir_entry entry{};
            entry.name_offset = out->names.add(d->d_name);
            entry.read_index = static_cast<uint32_t>(out->entries.size());
            if (entry.name_offset == name_blocks::no_room) {
                room = false;
                break;
            }
            out->entries.push_back(entry);
            if (watcher != nullptr && out->entries.size() % watched_batch == 0)
                watcher->entries_read(watcher->context, *out);
        }
    }
    if (!room)
        return false;
    if (watcher != nullptr)
        watcher->entries_read(watcher->context, *out);

    switch (order_of(dir_fd)) {
    case volume_order::by_name:
        name_in_byte_order(out, behind);
        break;
    case volume_order::driver_with_dos_names:
        name_in_driver_order(dir_fd, out, true);
        break;
    case volume_order::driver:
        name_in_driver_order(dir_fd, out, false);
        break;
    }
    return true;
}

bool read_host_dir(const char *host_dir, dir_listing *out)
{
    int fd = open(host_dir[0] != '\0' ? host_dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = read_host_dir_at(fd, out);
    close(fd);
    return ok;
}
