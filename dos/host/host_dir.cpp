/*
 * Reads a directory into one listing, sorts it by the bytes of the host names, and gives 8.3 names
 * on request. The names lie end to end in one buffer and each entry holds an offset into it, so
 * sorting moves entries and no text. Short names are given after the sort, so they do not depend
 * on the order readdir returns.
 */
#include "host_dir.h"

#include <dirent.h>
#include <string.h>

#include <algorithm>

#include "short_names.h"

bool read_host_dir(const char *host_dir, bool with_short_names, dir_listing *out)
{
    out->names.clear();
    out->entries.clear();
    DIR *dir = opendir(host_dir[0] != '\0' ? host_dir : ".");
    if (dir == nullptr)
        return false;
    while (const struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        dir_entry entry{};
        entry.name_offset = static_cast<uint32_t>(out->names.size());
        entry.type = d->d_type;
        // The ending zero is copied too: after "AB" at offset 0, the next name starts at 3.
        out->names.insert(out->names.end(), d->d_name, d->d_name + strlen(d->d_name) + 1);
        out->entries.push_back(entry);
    }
    closedir(dir);

    // Taken only after the last insert, since a growing buffer may move.
    const char *names = out->names.data();
    std::sort(out->entries.begin(), out->entries.end(),
              [names](const dir_entry &a, const dir_entry &b) {
                  return strcmp(names + a.name_offset, names + b.name_offset) < 0;
              });
    if (!with_short_names)
        return true;

    // Named in place: a million entries need no second copy of anything.
    short_name_list list{
        out, out->entries.size(),
        [](const void *c, size_t i) {
            const dir_listing *l = static_cast<const dir_listing *>(c);
            return l->host_name(l->entries[i]);
        },
        [](const void *c, size_t i) {
            dir_listing *l = const_cast<dir_listing *>(static_cast<const dir_listing *>(c));
            return l->entries[i].short_name;
        }};
    assign_short_names(list);
    return true;
}
