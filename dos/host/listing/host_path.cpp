#include "host_path.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "ascii_case.h"
#include "dos_path.h"
#include "host_dir.h"
#include "ntfs_dir.h"

// Within a path a colon names a drive, which the host has not: only these
// two separate its directories.
static bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

std::string join_host_path(const std::string &host_dir, const char *name)
{
    if (host_dir.empty())
        return name;
    std::string path = host_dir;
    if (path.back() != '/')
        path += '/';
    return path += name;
}

bool is_host_root(const std::string &host_dir)
{
    struct stat dir, root;
    return stat(host_dir.empty() ? "." : host_dir.c_str(), &dir) == 0 && stat("/", &root) == 0 &&
           dir.st_dev == root.st_dev && dir.st_ino == root.st_ino;
}

static bool entry_exists(const std::string &path, bool need_directory)
{
    struct stat st;
    if (!need_directory)
        return lstat(path.c_str(), &st) == 0;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

// One component inside `host_dir`: the exact host name, then the first host
// name equal under the case fold, then the entry whose 8.3 name is equal.
// Where the driver finds names it does not list, the exact name is looked
// for among those listed too.
static bool resolve_component(const std::string &host_dir, const char *name, bool need_directory,
                              std::string *host_path)
{
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        if (is_host_root(host_dir)) {
            errno = ENOENT;
            return false;
        }
        *host_path = join_host_path(host_dir, name);
        return entry_exists(*host_path, need_directory);
    }
    *host_path = join_host_path(host_dir, name);
    bool listed_only = lookups_find_unlisted_names(host_dir.c_str());
    if (!listed_only && entry_exists(*host_path, need_directory))
        return true;

    dir_listing listing;
    if (!read_host_dir(host_dir.c_str(), &listing))
        return false;
    size_t length = strlen(name);
    // A name that is there but cannot be looked at says why; else it is missing.
    int error = ENOENT;
    enum { exact, by_fold, by_short_name };
    for (int pass = listed_only ? exact : by_fold; pass <= by_short_name; pass++) {
        for (const dir_entry &entry : listing.entries) {
            if (listing.host_name(entry)[0] == '\0')
                continue;  // no name reaches it
            const char *candidate =
                pass == by_short_name ? listing.short_name(entry) : listing.host_name(entry);
            if (strlen(candidate) != length ||
                !(pass == exact ? memcmp(candidate, name, length) == 0
                                : equal_ignoring_case(candidate, name, length)))
                continue;
            *host_path = join_host_path(host_dir, listing.host_name(entry));
            if (entry_exists(*host_path, need_directory))
                return true;
            if (errno != ENOENT && errno != ENOTDIR)
                error = errno;
        }
    }
    errno = error;
    return false;
}

bool resolve_dos_dir(const char *dos_dir, size_t length, std::string *host_dir)
{
    host_dir->clear();
    size_t at = 0;
    if (length > 0 && is_separator(dos_dir[0])) {
        *host_dir = "/";
        at = 1;
    }
    std::string component, next;
    while (at < length) {
        size_t end = at;
        while (end < length && !is_separator(dos_dir[end]))
            end++;
        component.assign(dos_dir + at, end - at);
        // No drives on the host; wildcards only in the last component; no
        // empty component between two separators.
        if (component.empty() || component.find_first_of(":*?") != std::string::npos) {
            errno = ENOENT;
            return false;
        }
        if (component != ".") {
            if (!resolve_component(*host_dir, component.c_str(), true, &next))
                return false;
            *host_dir = next;
        }
        at = end + 1;
    }
    return true;
}

bool resolve_dos_name(const std::string &host_dir, const char *name, std::string *host_path)
{
    if (name[0] == '\0' || strpbrk(name, "*?") != nullptr)
        return false;
    return resolve_component(host_dir, name, false, host_path);
}
