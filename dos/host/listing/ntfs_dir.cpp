// NTFS keeps a DOS (8.3) name beside the long name of an entry that Windows
// made, and Windows shows that name; ntfs-3g reads it out as an extended
// attribute of the entry, absent where there is none.
#include "ntfs_dir.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "ascii_case.h"
#include "short_names.h"
#include "thread_start.h"
#include "volume_profile.h"

bool lookups_find_unlisted_names(const char *host_dir)
{
    const char *path = host_dir[0] != '\0' ? host_dir : ".";
    struct stat st;
    return stat(path, &st) == 0 && profile_of_path(path, st.st_dev).lookups_find_unlisted;
}

bool on_ntfs3g(int dir_fd)
{
    return profile_of_dir(dir_fd).ntfs3g;
}

// One entry's stored name, or none.
static void read_dos_name(const char *path, dos_name *out)
{
    char value[32];
    ssize_t length = lgetxattr(path, "system.ntfs_dos_name", value, sizeof value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof out->text ||
        !is_valid_short_name(value, static_cast<size_t>(length)))
        return;
    for (ssize_t at = 0; at < length; at++)
        out->text[at] = ascii_upper(value[at]);
    out->text[length] = '\0';
}

// Each call waits on the FUSE daemon: a few in flight at once hide the
// waits, as the entry pool does for the calls after the listing.
static constexpr size_t names_per_thread = 512;
static constexpr size_t names_claimed = 64;  // at a time, so that threads seldom meet
static constexpr unsigned most_name_threads = 16;

void read_ntfs_dos_names(int dir_fd, const std::vector<const char *> &host_names,
                         std::vector<dos_name> *out)
{
    size_t count = host_names.size();
    out->assign(count, dos_name{});
    // The entry itself, not what a link names: through the directory's
    // descriptor, so that the names read are those of the directory listed.
    char dir_path[64];
    snprintf(dir_path, sizeof dir_path, "%s%d/", proc_fd_dir(), dir_fd);
    if (access(dir_path, X_OK) != 0)
        return;
    std::atomic<size_t> next{0};
    auto read_some = [&] {
        std::string path;
        for (;;) {
            size_t first = next.fetch_add(names_claimed);
            if (first >= count)
                return;
            for (size_t i = first; i < count && i < first + names_claimed; i++) {
                path.assign(dir_path).append(host_names[i]);
                read_dos_name(path.c_str(), &(*out)[i]);
            }
        }
    };
    size_t threads = std::min<size_t>(count / names_per_thread, most_name_threads);
    std::vector<std::thread> helpers;
    // Threads the system will not give are names this thread reads.
    if (threads > 1)
        start_threads(&helpers, static_cast<unsigned>(threads - 1),
                      [&read_some](unsigned) { read_some(); }, nullptr);
    read_some();
    for (std::thread &helper : helpers)
        helper.join();
}
