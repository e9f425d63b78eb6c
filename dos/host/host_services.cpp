// find_entry and file_attr on the host tree seen as one DOS drive.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ascii_case.h"
#include "case_fold.h"
#include "dos_match.h"
#include "dos_path.h"
#include "host_attr.h"
#include "host_dir.h"
#include "host_path.h"
#include "services.h"

// The one search in progress. It reads its directory once when it starts;
// each next entry is a step through that listing.
static struct {
    bool active = false;
    std::string dos_dir;   // the pattern's directory part, as given
    std::string host_dir;
    int dir_fd = -1;
    std::string opened_dir;  // a path that reaches the directory behind dir_fd
    bool by_working_dir;     // opened_dir is "." once the search dir is entered
    dir_listing listing;
    size_t dot_entries;    // 2 ("." and "..") except at the root
    size_t next;           // place in the dot entries, then the listing
    name_template pattern;
    uint16_t filter;

    // The entry returned last, which file_attr reaches without a new look-up.
    bool have_current = false;
    char current_name[13];
    std::string current_host_path;
    host_entry_status current_status;
} search;

static const char *const dot_names[] = {".", ".."};

// The working directory the command started in, which resolves every path
// it names, and whether the process stands in the search directory instead.
static int home_fd = -1;
static bool in_search_dir = false;

// Stands in the search directory (true) or back home, only changing when
// needed: a name reached from the working directory costs one path step
// fewer per call than one reached through /proc/self/fd.
static bool stand_in(bool search_dir)
{
    if (in_search_dir == search_dir)
        return true;
    if (fchdir(search_dir ? search.dir_fd : home_fd) != 0)
        return false;
    in_search_dir = search_dir;
    return true;
}

static void end_search()
{
    stand_in(false);
    search.active = false;
    search.have_current = false;
    if (search.dir_fd >= 0)
        close(search.dir_fd);
    search.dir_fd = -1;
    search.listing.names.clear();
    search.listing.entries.clear();
}

// The directory the search opened, by a path that always reaches it, so that
// a directory renamed or replaced by a link meanwhile can send neither the
// listing nor a write elsewhere. Without /proc, its own path.
static std::string opened_dir_path(int fd, const std::string &host_dir)
{
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return access(path.c_str(), X_OK) == 0 ? path : host_dir;
}

static bool start_search(const char *pattern, uint16_t attr_filter)
{
    end_search();
    size_t dir_length = dos_dir_length(pattern);
    if (!make_name_template(pattern + dir_length, &search.pattern))
        return false;
    if (!resolve_dos_dir(pattern, dir_length, &search.host_dir))
        return false;
    const char *dir = search.host_dir.empty() ? "." : search.host_dir.c_str();
    search.dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (search.dir_fd < 0) {
        end_search();
        return false;
    }
    search.dot_entries = is_host_root(search.host_dir) ? 0 : 2;
    if (home_fd < 0)
        home_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The working directory holds the opened directory as firmly as its fd.
    search.by_working_dir = home_fd >= 0 && stand_in(true);
    search.opened_dir = search.by_working_dir ? "." : opened_dir_path(search.dir_fd, search.host_dir);
    if (!read_host_dir(search.opened_dir.c_str(), true, &search.listing)) {
        end_search();
        return false;
    }
    search.dos_dir.assign(pattern, dir_length);
    search.next = 0;
    search.filter = attr_filter;
    search.active = true;
    return true;
}

// Looks the entry up from its directory: a link as what it points to.
static void stat_in_search_dir(const char *name, uint8_t type, host_entry_status *out)
{
    out->is_link = type == DT_LNK;
    out->stat_ok = fstatat(search.dir_fd, name, &out->st,
                           out->is_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (out->stat_ok && S_ISLNK(out->st.st_mode)) {
        out->is_link = true;
        out->stat_ok = fstatat(search.dir_fd, name, &out->st, 0) == 0;
    }
}

// Hidden, system and directory entries come back only when the filter asks.
static bool passes_filter(uint16_t attr_filter)
{
    const uint16_t filtered = attr_hidden | attr_system | attr_directory;
    if ((search.filter & filtered) == filtered)
        return true;
    if (search.by_working_dir && !stand_in(true))
        return true;
    int16_t word = read_host_attr(search.current_host_path.c_str(), search.current_status);
    if (word == -1)
        return true;
    return (static_cast<uint16_t>(word) & filtered & ~attr_filter) == 0;
}

static bool next_match()
{
    size_t total = search.dot_entries + search.listing.entries.size();
    while (search.next < total) {
        size_t at = search.next++;
        const char *short_name, *host_name;
        uint8_t type;
        if (at < search.dot_entries) {
            short_name = host_name = dot_names[at];
            type = DT_DIR;
        } else {
            const dir_entry &entry = search.listing.entries[at - search.dot_entries];
            short_name = entry.short_name;
            host_name = search.listing.host_name(entry);
            type = entry.type;
        }
        name_template name;
        short_name_form(short_name, &name);
        if (short_name[0] == '\0' || !template_matches(search.pattern, name))
            continue;
        memcpy(search.current_name, short_name, strlen(short_name) + 1);
        search.current_host_path = join_host_path(search.opened_dir, host_name);
        stat_in_search_dir(host_name, type, &search.current_status);
        search.have_current = true;
        if (passes_filter(search.filter))
            return true;
    }
    search.have_current = false;
    return false;
}

int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2], uint16_t attr_filter,
                   int16_t found_so_far)
{
    if (found_so_far == 0 && !start_search(pattern, attr_filter))
        return 0;
    if (!search.active || !next_match())
        return 0;

    uint32_t size = 0;
    const struct stat &st = search.current_status.st;
    if (search.current_status.stat_ok && S_ISREG(st.st_mode))
        size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(st.st_size);
    size_out[0] = static_cast<uint16_t>(size);
    size_out[1] = static_cast<uint16_t>(size >> 16);

    unsigned i = 0;
    for (; i < 12 && search.current_name[i] != '\0' && search.current_name[i] != ' '; i++)
        name_out[i] = search.current_name[i];
    name_out[i] = '\0';
    return 1;
}

// The directory parts are equal under the command's own case fold, with
// which it lowers the prefix it puts in front of each found name.
static bool same_dos_dir(const char *a, const std::string &b, size_t length)
{
    if (length != b.size())
        return false;
    for (size_t i = 0; i < length; i++) {
        if (fold_lower(static_cast<unsigned char>(a[i])) !=
            fold_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A path made of the search's directory part and the name found last reaches
// exactly that entry, whatever names differ from it only in case.
static bool is_current_entry(const char *path, size_t dir_length)
{
    const char *name = path + dir_length;
    size_t name_length = strlen(name);
    return search.have_current && same_dos_dir(path, search.dos_dir, dir_length) &&
           name_length == strlen(search.current_name) &&
           equal_ignoring_case(name, search.current_name, name_length);
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    size_t dir_length = dos_dir_length(path);
    std::string host_path;
    host_entry_status status;
    if (is_current_entry(path, dir_length)) {
        if (search.by_working_dir && !stand_in(true))
            return -1;
        host_path = search.current_host_path;
        status = search.current_status;
    } else {
        std::string host_dir;
        if (!stand_in(false))
            return -1;
        if (!resolve_dos_dir(path, dir_length, &host_dir) ||
            !resolve_dos_name(host_dir, path + dir_length, &host_path))
            return -1;
        if (op == 0)
            stat_host_entry(host_path.c_str(), &status);
    }
    if (op == 0)
        return read_host_attr(host_path.c_str(), status);
    return write_host_attr(host_path.c_str(), attr_word);
}
