#include "win32_text.h"

#include <windows.h>

bool utf8_to_wide(const char *text, size_t length, std::wstring *out)
{
    out->clear();
    if (length == 0)
        return true;
    if (length > 0x7FFFFFFF)
        return false;
    int in = static_cast<int>(length);
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, in, nullptr, 0);
    if (size <= 0)
        return false;
    out->resize(static_cast<size_t>(size));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, in, out->data(), size) == size;
}

std::string wide_to_utf8(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}
