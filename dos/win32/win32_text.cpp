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

static bool to_utf8(const wchar_t *text, DWORD flags, std::string *out)
{
    out->clear();
    int size = WideCharToMultiByte(CP_UTF8, flags, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    out->resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, flags, text, -1, out->data(), size, nullptr, nullptr) != size) {
        out->clear();
        return false;
    }
    out->resize(static_cast<size_t>(size - 1));
    return true;
}

bool wide_to_utf8_exact(const wchar_t *text, std::string *out)
{
    return to_utf8(text, WC_ERR_INVALID_CHARS, out);
}

std::string wide_to_utf8(const wchar_t *text)
{
    std::string out;
    to_utf8(text, 0, &out);
    return out;
}
