// find_entry and file_attr on a Windows machine, its drives seen as DOS drives.
#include <string.h>

#include <string>

#include "dos_match.h"
#include "dos_path.h"
#include "found_entry.h"
#include "services.h"
#include "win32_attr.h"
#include "win32_dir.h"
#include "win32_path.h"

// The one search in progress. It reads its directory once when it starts;
// each next entry is a step through that listing. Windows's own wildcard
// rules never apply: every name is matched here, as DOS matches it.
static struct {
    bool active = false;
    std::string dos_dir;  // the pattern's directory part, as given
    std::wstring dir;     // its Win32 form, ending in "\"
    win32_listing listing;
    size_t next;
    name_template pattern;
    uint16_t filter;
    bool have_current = false;
    size_t current;  // the entry returned last, which file_attr reaches directly
} search;

static bool start_search(const char *pattern, uint16_t attr_filter)
{
    search.active = false;
    search.have_current = false;
    size_t dir_length = dos_dir_length(pattern);
    if (!make_name_template(pattern + dir_length, &search.pattern))
        return false;
    if (!win32_path(pattern, dir_length, &search.dir))
        return false;
    if (search.dir.back() != L'\\')
        search.dir += L'\\';
    if (!read_win32_dir(search.dir, &search.listing))
        return false;
    search.dos_dir.assign(pattern, dir_length);
    search.next = 0;
    search.filter = attr_filter;
    search.active = true;
    return true;
}

// Hidden, system and directory entries come back only when the filter asks.
static bool passes_filter(const win32_entry &entry)
{
    const uint16_t filtered = attr_hidden | attr_system | attr_directory;
    return (dos_attr_word(entry.attributes) & filtered & ~search.filter) == 0;
}

static bool next_match()
{
    while (search.next < search.listing.entries.size()) {
        size_t at = search.next++;
        const win32_entry &entry = search.listing.entries[at];
        name_template name;
        short_name_form(entry.short_name, &name);
        if (entry.short_name[0] == '\0' || !template_matches(search.pattern, name) ||
            !passes_filter(entry))
            continue;
        search.current = at;
        search.have_current = true;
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
    const win32_entry &entry = search.listing.entries[search.current];
    size_out[0] = static_cast<uint16_t>(entry.size);
    size_out[1] = static_cast<uint16_t>(entry.size >> 16);
    unsigned i = 0;
    for (; i < 12 && entry.short_name[i] != '\0' && entry.short_name[i] != ' '; i++)
        name_out[i] = entry.short_name[i];
    name_out[i] = '\0';
    return 1;
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    size_t dir_length = dos_dir_length(path);
    // A path of the entry found last reaches it by its long name.
    if (search.have_current &&
        names_found_entry(path, dir_length, search.dos_dir,
                          search.listing.entries[search.current].short_name)) {
        const win32_entry &entry = search.listing.entries[search.current];
        if (op == 0)
            return static_cast<int16_t>(dos_attr_word(entry.attributes));
        std::wstring entry_path = search.dir + search.listing.long_name(entry);
        return write_win32_attr(entry_path.c_str(), attr_word, is_reparse_point(entry.attributes));
    }
    std::wstring entry_path;
    if (!win32_path(path, strlen(path), &entry_path))
        return -1;
    if (op == 0)
        return read_win32_attr(entry_path.c_str());
    uint32_t attributes;
    if (!win32_attributes(entry_path.c_str(), &attributes))
        return -1;
    return write_win32_attr(entry_path.c_str(), attr_word, is_reparse_point(attributes));
}
