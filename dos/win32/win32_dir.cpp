#include "win32_dir.h"

#include <windows.h>

#include <string.h>

#include <algorithm>

#include "short_names.h"
#include "win32_text.h"

static bool is_dot_name(const wchar_t *name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// The volume's own short name, when it keeps one that a DOS name can hold.
static bool copy_volume_short_name(const wchar_t *alternate, char *out)
{
    size_t length = wcslen(alternate);
    if (length == 0 || length > 12)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (alternate[i] <= L' ' || alternate[i] >= 0x7F)
            return false;
        out[i] = static_cast<char>(alternate[i]);
    }
    out[length] = '\0';
    return is_valid_short_name(out, length);
}

// The names that the shared rule names: a volume short name stands for its
// entry, so no alias can take it; every other entry by its long name. In
// ascending byte order, as the rule wants them.
struct naming {
    std::vector<std::string> names;
    std::vector<size_t> entry_of;  // listing index of each name, sorted
    win32_listing *listing;
};

static void name_the_rest(win32_listing *listing, const std::vector<bool> &from_volume)
{
    naming work{{}, {}, listing};
    std::vector<size_t> order;
    for (size_t i = 0; i < listing->entries.size(); i++) {
        win32_entry &entry = listing->entries[i];
        if (is_dot_name(listing->long_name(entry)))
            continue;
        work.names.push_back(from_volume[i] ? std::string(entry.short_name)
                                            : wide_to_utf8(listing->long_name(entry)));
        work.entry_of.push_back(i);
        order.push_back(order.size());
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return work.names[a] < work.names[b]; });
    std::vector<std::string> names;
    std::vector<size_t> entry_of;
    for (size_t k : order) {
        names.push_back(std::move(work.names[k]));
        entry_of.push_back(work.entry_of[k]);
    }
    work.names.swap(names);
    work.entry_of.swap(entry_of);

    short_name_list list{
        &work, work.names.size(),
        [](const void *c, size_t i) { return static_cast<const naming *>(c)->names[i].c_str(); },
        [](const void *c, size_t i) {
            const naming *w = static_cast<const naming *>(c);
            return w->listing->entries[w->entry_of[i]].short_name;
        }};
    assign_short_names(list);
}

bool read_win32_dir(const std::wstring &dir, win32_listing *out)
{
    out->names.clear();
    out->entries.clear();
    WIN32_FIND_DATAW found;
    std::wstring search = dir + L"*";
    HANDLE handle = FindFirstFileExW(search.c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::vector<bool> from_volume;
    do {
        win32_entry entry;
        entry.name_offset = static_cast<uint32_t>(out->names.size());
        entry.attributes = found.dwFileAttributes;
        entry.size = found.nFileSizeHigh != 0 ? 0xFFFFFFFF : found.nFileSizeLow;
        entry.short_name[0] = '\0';
        bool volume_name = copy_volume_short_name(found.cAlternateFileName, entry.short_name);
        if (is_dot_name(found.cFileName))
            strcpy(entry.short_name, found.cFileName[1] == L'.' ? ".." : ".");
        out->names.insert(out->names.end(), found.cFileName,
                          found.cFileName + wcslen(found.cFileName) + 1);
        out->entries.push_back(entry);
        from_volume.push_back(volume_name);
    } while (FindNextFileW(handle, &found));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(handle);
    if (!complete)
        return false;
    name_the_rest(out, from_volume);
    return true;
}
