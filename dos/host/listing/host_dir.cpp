#include "host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "fat_dir.h"
#include "parallel_sort.h"
#include "short_names.h"

static void clear_listing(dir_listing *out)
{
    out->names.clear();
    out->entries.clear();
    out->dots_listed = false;
}

bool read_host_dir_at(int dir_fd, dir_listing *out)
{
    clear_listing(out);
    int on_fat = read_fat_dir_at(dir_fd, out);
    if (on_fat != 0)
        return on_fat == 1;
    clear_listing(out);
    // The stream takes a descriptor of its own, so the caller's stays open; a
    // copy, not a new open of ".", since a directory may be readable and not
    // searchable.
    int own_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0)
        return false;
    DIR *dir = fdopendir(own_fd);
    if (dir == nullptr) {
        close(own_fd);
        return false;
    }
    rewinddir(dir);
    while (const struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        dir_entry entry{};
        entry.name_offset = static_cast<uint32_t>(out->names.size());
        entry.type = d->d_type;
        out->names.insert(out->names.end(), d->d_name, d->d_name + strlen(d->d_name) + 1);
        out->entries.push_back(entry);
    }
    closedir(dir);

    sort_entries(out);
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

bool read_host_dir(const char *host_dir, dir_listing *out)
{
    int fd = open(host_dir[0] != '\0' ? host_dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = read_host_dir_at(fd, out);
    close(fd);
    return ok;
}
