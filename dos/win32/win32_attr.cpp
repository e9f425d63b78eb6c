#include "win32_attr.h"

#include <windows.h>

#include "services.h"

constexpr uint16_t dos_entry_bits =
    attr_read_only | attr_hidden | attr_system | attr_volume | attr_directory | attr_archive;
constexpr uint16_t settable_bits = attr_read_only | attr_hidden | attr_system | attr_archive;

static_assert(attr_read_only == FILE_ATTRIBUTE_READONLY && attr_hidden == FILE_ATTRIBUTE_HIDDEN &&
              attr_system == FILE_ATTRIBUTE_SYSTEM && attr_directory == FILE_ATTRIBUTE_DIRECTORY &&
              attr_archive == FILE_ATTRIBUTE_ARCHIVE);

uint16_t dos_attr_word(uint32_t attributes)
{
    return static_cast<uint16_t>(attributes & dos_entry_bits);
}

bool is_reparse_point(uint32_t attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool win32_attributes(const wchar_t *path, uint32_t *out)
{
    DWORD attributes = GetFileAttributesW(path);
    *out = attributes;
    return attributes != INVALID_FILE_ATTRIBUTES;
}

int16_t read_win32_attr(const wchar_t *path)
{
    uint32_t attributes;
    if (!win32_attributes(path, &attributes))
        return -1;
    return static_cast<int16_t>(dos_attr_word(attributes));
}

// The link's own entry, opened without following it.
static bool write_link_attr(const wchar_t *path, uint16_t word)
{
    HANDLE handle = CreateFileW(path, FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Zero times leave the times alone; zero attributes would too, so "no
    // bits" is said as FILE_ATTRIBUTE_NORMAL.
    FILE_BASIC_INFO info = {};
    info.FileAttributes = word != 0 ? word : FILE_ATTRIBUTE_NORMAL;
    bool written = SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(handle);
    return written;
}

int16_t write_win32_attr(const wchar_t *path, uint16_t word, bool reparse_point)
{
    if ((word & ~settable_bits) != 0)
        return -1;
    bool written = reparse_point ? write_link_attr(path, word) : SetFileAttributesW(path, word) != 0;
    return written ? 0 : -1;
}
