#include "win32_path.h"

#include <windows.h>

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

bool win32_path(const char *dos_path, size_t length, std::wstring *out)
{
    std::wstring wide;
    if (!utf8_to_wide(dos_path, length, &wide))
        return false;
    // Past a "\\?\" or "\\.\" that the user wrote, no wildcard may stand.
    bool own_prefix = wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0;
    if (wide.find_first_of(L"*?", own_prefix ? 4 : 0) != std::wstring::npos)
        return false;
    for (wchar_t &c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    if (wide.empty())
        wide = L".";
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::wstring full(size, L'\0');
    DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return false;
    full.resize(written);
    *out = extended_form(full);
    return true;
}
