// find_entry and file_attr on a Windows machine, its drives seen as DOS drives.
#include <windows.h>

#include <string.h>

#include <string>

#include "attr_filter.h"
#include "dos_match.h"
#include "dos_path.h"
#include "found_entry.h"
#include "host_pattern.h"
#include "planned_change.h"
#include "typed_name.h"
#include "services.h"
#include "short_names.h"
#include "win32_attr.h"
#include "win32_dir.h"
#include "win32_path.h"
#include "win32_refusal.h"
#include "win32_text.h"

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
    bool typed_long;     // the name reaches one entry by its long name
    size_t typed_index;  // ...this one, or none where it is the listing's size
    std::string long_pattern;  // a pattern matched against the long names, where not empty
    uint16_t filter;
    bool have_current = false;
    size_t current;  // the entry returned last, which file_attr reaches directly
    // The current entry, opened by the command's read of it (or its write),
    // and kept open until the search moves on: the write goes through the
    // handle the word was read through.
    win32_open_entry opened = {};
} search;

// The entry read last by a path that is not the search's current entry, kept
// open so that its write reaches what was read.
static struct {
    std::string dos_path;
    win32_open_entry opened = {};
} other;

// The command's change, handed over before its first search.
static planned_change planned{0x00FF, 0, 0};

void plan_change(const planned_change &change)
{
    planned = change;
}

static void leave_current()
{
    close_win32_entry(&search.opened);
    search.have_current = false;
}

// The entry that a name typed reaches by its long name: the one of exactly
// that name, else, where `by_case` allows, the first equal as Windows
// compares file names (case-blind).
static size_t typed_entry_index(const char *name, bool by_case)
{
    std::wstring wide;
    size_t count = search.listing.entries.size(), first_by_case = count;
    if (!utf8_to_wide(name, strlen(name), &wide))
        return count;
    for (size_t i = 0; i < count; i++) {
        const wchar_t *long_name = search.listing.long_name(search.listing.entries[i]);
        if (wide == long_name)
            return i;
        if (by_case && first_by_case == count &&
            CompareStringOrdinal(long_name, -1, wide.c_str(), -1, TRUE) == CSTR_EQUAL)
            first_by_case = i;
    }
    return first_by_case;
}

// Two characters of UTF-8 text equal as Windows compares file names.
static bool same_char_as_windows(const char *a, size_t a_length, const char *b, size_t b_length)
{
    if (a_length == b_length && memcmp(a, b, a_length) == 0)
        return true;
    if (a_length == 1 || b_length == 1)
        return same_char_ascii_fold(a, a_length, b, b_length);
    wchar_t wide_a[2], wide_b[2];
    int units_a = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, a, static_cast<int>(a_length),
                                      wide_a, 2);
    int units_b = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, b, static_cast<int>(b_length),
                                      wide_b, 2);
    return units_a > 0 && units_b > 0 &&
           CompareStringOrdinal(wide_a, units_a, wide_b, units_b, TRUE) == CSTR_EQUAL;
}

// A pattern's directory that is there but cannot be searched says why; one
// that is not there is "File not found" alone.
static void report_unsearchable(const char *pattern, size_t dir_length, bool is_there,
                                DWORD error = ERROR_ACCESS_DENIED)
{
    if (is_there)
        report_win32_failure(dir_length > 0 ? std::string(pattern, dir_length).c_str() : ".",
                             nullptr, error);
}

static bool start_search(const char *pattern, uint16_t attr_filter)
{
    search.active = false;
    leave_current();
    close_win32_dir(&search.listing);
    size_t dir_length = dos_dir_length(pattern);
    // A pattern that is not text finds nothing, not the text it resembles.
    std::wstring whole;
    if (!utf8_to_wide(pattern, strlen(pattern), &whole))
        return false;
    if (!make_name_template(pattern + dir_length, &search.pattern))
        return false;
    if (!win32_path(pattern, dir_length, true, &search.dir)) {
        report_unsearchable(pattern, dir_length, GetLastError() == ERROR_ACCESS_DENIED);
        return false;
    }
    if (search.dir.back() != L'\\')
        search.dir += L'\\';
    if (!read_win32_dir(search.dir, &search.listing)) {
        DWORD error = GetLastError();
        report_unsearchable(pattern, dir_length, error != ERROR_FILE_NOT_FOUND &&
                                                     error != ERROR_PATH_NOT_FOUND &&
                                                     error != ERROR_DIRECTORY, error);
        return false;
    }
    search.dos_dir.assign(pattern, dir_length);
    // A name typed exactly as a long name reaches that entry first; a long
    // name, else one equal as Windows compares names; a long pattern, the
    // long names.
    const char *typed = pattern + dir_length;
    search.typed_long = is_typed_long_name(typed);
    search.typed_index = is_typed_literal(typed) ? typed_entry_index(typed, search.typed_long)
                                                 : search.listing.entries.size();
    search.typed_long = search.typed_long || search.typed_index < search.listing.entries.size();
    search.long_pattern = is_typed_long_pattern(typed) ? typed : "";
    search.next = 0;
    search.filter = attr_filter;
    search.active = true;
    return true;
}

static bool passes_filter(const win32_entry &entry)
{
    return filter_admits(search.filter, dos_attr_word(entry.attributes));
}

// Whether the entry `at` of the listing matches the pattern.
static bool entry_matches(size_t at, const win32_entry &entry)
{
    if (search.typed_long)
        return at == search.typed_index;
    if (!search.long_pattern.empty())
        return entry.short_name[0] != '\0' &&
               host_pattern_matches(search.long_pattern.c_str(),
                                    wide_to_utf8(search.listing.long_name(entry)).c_str(),
                                    same_char_as_windows);
    name_template name;
    short_name_form(entry.short_name, &name);
    return entry.short_name[0] != '\0' && template_matches(search.pattern, name);
}

static bool next_match()
{
    leave_current();
    while (search.next < search.listing.entries.size()) {
        size_t at = search.next++;
        const win32_entry &entry = search.listing.entries[at];
        if (!entry_matches(at, entry) || !passes_filter(entry))
            continue;
        search.current = at;
        search.have_current = true;
        return true;
    }
    close_win32_dir(&search.listing);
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
    copy_found_name(entry.short_name, name_out);
    // A path the command cannot build is an entry it lists unread.
    if (!full_path_fits(static_cast<unsigned>(search.dos_dir.size()),
                        static_cast<unsigned>(strlen(name_out))))
        report_win32_failure((search.dos_dir + name_out).c_str(), search.listing.long_name(entry),
                             ERROR_FILENAME_EXCED_RANGE);
    return 1;
}

static bool is_dot_entry(const win32_entry &entry)
{
    return entry.short_name[0] == '.';
}

// The current entry as it is now, at its name in the directory read, opened
// once and read afresh at every call. What holds the name may no longer be
// the entry the directory read gave; then it is what is read, and no write
// goes through.
static bool open_current()
{
    if (search.opened.is_open)
        return reread_win32_entry(&search.opened);
    const win32_entry &entry = search.listing.entries[search.current];
    return open_win32_entry_in(search.listing.handle, search.listing.long_name(entry),
                               &search.opened);
}

// The same entry, not one that took its name and its number since: a file
// ID is the place of the entry on FAT and an inode number under Wine, both
// given again at once to the next entry made there; a creation time is not,
// but where Windows' tunnelling gives it again with the place, on FAT and
// exFAT, the write time tells them apart. (NTFS numbers an entry with a
// sequence that a successor never repeats.) The entry was opened in the
// directory the listing read, through that directory's own handle, so it
// is on that volume.
static bool opened_is_listed(const win32_entry &entry)
{
    const win32_open_entry &opened = search.opened;
    return opened.file_id == entry.file_id && opened.creation_time == entry.creation_time &&
           (!search.listing.ids_are_places || opened.last_write_time == entry.last_write_time) &&
           ((opened.attributes ^ entry.attributes) & windows_directory) == 0;
}

// Fails the current entry's read or write of `path` for `error`, said on
// standard error.
static int16_t current_failed(const char *path, unsigned long error)
{
    const win32_entry &entry = search.listing.entries[search.current];
    report_win32_failure(path, search.listing.long_name(entry), error);
    return -1;
}

static int16_t current_attr(const char *path, uint16_t attr_word, bool write)
{
    const win32_entry &entry = search.listing.entries[search.current];
    // "." and "..", never written, show what the directory read gave; so do
    // two entries of one wide name, which no name reaches apart, and which
    // are therefore never written.
    if (is_dot_entry(entry) || entry.ambiguous) {
        if (!write)
            return static_cast<int16_t>(dos_attr_word(entry.attributes));
        return current_failed(path, is_dot_entry(entry) ? refused_directory : refused_same_name);
    }
    // A listing that changes nothing opens no entry: the directory read gave
    // each entry's attributes as they were at that read.
    if (!write && !planned.requested)
        return static_cast<int16_t>(dos_attr_word(entry.attributes));
    if (!write) {
        if (!open_current())
            return current_failed(path, GetLastError());
        return static_cast<int16_t>(dos_attr_word(search.opened.attributes));
    }
    // The write goes through the handle read last, with the set that read
    // gave, from which the command made its word.
    if (!search.opened.is_open && !open_current())
        return current_failed(path, GetLastError());
    if (!opened_is_listed(entry))
        return current_failed(path, refused_replaced);
    if (write_win32_entry(search.opened, attr_word) == 0)
        return 0;
    // Refused before any call: a directory's word, or an entry the caller may
    // not open for writing its attributes.
    DWORD error = GetLastError();
    if (attr_word & attr_directory)
        error = refused_directory;
    else if (!search.opened.can_write)
        error = ERROR_ACCESS_DENIED;
    return current_failed(path, error);
}

// Any other path is resolved from the working directory as DOS would.
static int16_t other_attr(const char *path, uint16_t attr_word, bool write)
{
    if (!write || other.dos_path != path) {
        close_win32_entry(&other.opened);
        other.dos_path.clear();
        std::wstring entry_path;
        if (!win32_path(path, strlen(path), false, &entry_path) ||
            !open_win32_entry(entry_path.c_str(), &other.opened))
            return -1;
        other.dos_path = path;
    }
    if (!write)
        return static_cast<int16_t>(dos_attr_word(other.opened.attributes));
    int16_t result = write_win32_entry(other.opened, attr_word);
    close_win32_entry(&other.opened);
    other.dos_path.clear();
    return result;
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    size_t dir_length = dos_dir_length(path);
    // A name cut at its blank is the current entry's: its own word, never a
    // write, which could reach an entry of the cut name.
    if (search.have_current &&
        names_cut_entry(path, dir_length, search.dos_dir,
                        search.listing.entries[search.current].short_name))
        return op == 1 ? current_failed(path, refused_cut_name) : current_attr(path, 0, false);
    if (search.have_current &&
        names_found_entry(path, dir_length, search.dos_dir,
                          search.listing.entries[search.current].short_name))
        return current_attr(path, attr_word, op == 1);
    return other_attr(path, attr_word, op == 1);
}
