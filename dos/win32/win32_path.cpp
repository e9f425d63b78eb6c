#include "win32_path.h"

#include <windows.h>

#include <string.h>

#include "win32_dir.h"
#include "win32_text.h"

// "C:\x" becomes "\\?\C:\x" and "\\server\share\x" "\\?\UNC\server\share\x";
// a path already in a "\\?\" or "\\.\" form stays as it is.
static std::wstring extended_form(const std::wstring &full)
{
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Where the first component after the volume starts: past "\\?\C:\", or past
// "\\?\UNC\server\share\".
static size_t root_length(const std::wstring &path)
{
    size_t at = 4;
    int components = path.compare(at, 4, L"UNC\\") == 0 ? 3 : 1;
    for (int i = 0; i < components && at < path.size(); i++) {
        size_t end = path.find(L'\\', at);
        at = end == std::wstring::npos ? path.size() : end + 1;
    }
    return at;
}

static bool ascii_equal_ignoring_case(const std::wstring &a, const char *b)
{
    size_t length = strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; i++) {
        wchar_t c = a[i] >= L'a' && a[i] <= L'z' ? static_cast<wchar_t>(a[i] - (L'a' - L'A')) : a[i];
        char d = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - ('a' - 'A')) : b[i];
        if (c != static_cast<unsigned char>(d))
            return false;
    }
    return true;
}

// The long name of the entry of `dir` (ending in "\") that `component`
// names. A name the parent's listing shows reaches the entry of that line,
// whatever else Windows would find by it (a name that differs only in case,
// a short name of its own), so every line can be typed back; Windows finds
// only what the listing does not show (a long name), or everything where
// the listing cannot be read.
static bool find_component(const std::wstring &dir, const std::wstring &component,
                           bool need_directory, std::wstring *name)
{
    win32_listing listing;
    if (read_win32_dir(dir, &listing)) {
        for (const win32_entry &entry : listing.entries) {
            if (entry.short_name[0] == '.' ||
                !ascii_equal_ignoring_case(component, entry.short_name))
                continue;
            // That line's entry or none: not another one Windows finds by the name.
            if (entry.ambiguous ||
                (need_directory && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)))
                return false;
            *name = listing.long_name(entry);
            return true;
        }
    }
    DWORD attributes = GetFileAttributesW((dir + component).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (need_directory && !(attributes & FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    *name = component;
    return true;
}

// The absolute "\\?\" form of `path`; false when Win32 cannot make it.
static bool full_form(const std::wstring &path, std::wstring *full)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    full->assign(size, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), size, full->data(), nullptr);
    if (written == 0 || written >= size)
        return false;
    full->resize(written);
    *full = extended_form(*full);
    return true;
}

static size_t count_components(const std::wstring &path, size_t from)
{
    size_t count = 0;
    for (size_t at = from; at < path.size(); at++) {
        if (path[at] != L'\\' && (at == from || path[at - 1] == L'\\'))
            count++;
    }
    return count;
}

// How many leading components of the full form of `typed` (separators
// already "\") are the working directory's: Windows' own names for it, not
// typed, and taken as they stand, so that a run does not list each folder
// above the one it works in. Only a path with no drive and no leading
// separator starts there; its ".." take components off.
static size_t working_dir_components(const std::wstring &typed)
{
    std::wstring cwd;
    if ((!typed.empty() && typed[0] == L'\\') || typed.find(L':') != std::wstring::npos ||
        !full_form(L".", &cwd))
        return 0;
    size_t own = count_components(cwd, root_length(cwd));
    size_t depth = own;
    for (size_t at = 0; at <= typed.size();) {
        size_t end = typed.find(L'\\', at);
        if (end == std::wstring::npos)
            end = typed.size();
        std::wstring component = typed.substr(at, end - at);
        if (component == L"..") {
            depth = depth > 0 ? depth - 1 : 0;
            own = own < depth ? own : depth;
        } else if (!component.empty() && component != L".") {
            depth++;
        }
        at = end + 1;
    }
    return own;
}

bool win32_path(const char *dos_path, size_t length, bool all_directories, std::wstring *out)
{
    std::wstring wide;
    if (!utf8_to_wide(dos_path, length, &wide))
        return false;
    // Either slash separates, also in a "//?/" the user wrote.
    for (wchar_t &c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    // Past a "\\?\" or "\\.\" that the user wrote, no wildcard may stand.
    bool own_prefix = wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0;
    if (wide.find_first_of(L"*?", own_prefix ? 4 : 0) != std::wstring::npos)
        return false;
    if (wide.empty())
        wide = L".";
    std::wstring full;
    if (!full_form(wide, &full))
        return false;
    size_t own = working_dir_components(wide);

    size_t at = root_length(full);
    std::wstring resolved = full.substr(0, at);
    if (resolved.empty() || resolved.back() != L'\\')
        resolved += L'\\';
    std::wstring component, name;
    while (at < full.size()) {
        size_t end = full.find(L'\\', at);
        bool last = end == std::wstring::npos;
        component = full.substr(at, last ? std::wstring::npos : end - at);
        at = last ? full.size() : end + 1;
        if (component.empty())
            continue;
        if (own > 0) {
            own--;
            name = component;
        } else if (!find_component(resolved, component, all_directories || !last, &name)) {
            return false;
        }
        resolved += name;
        if (!last)
            resolved += L'\\';
    }
    *out = resolved;
    return true;
}
