#include "win32_attr.h"

#include <windows.h>

#include "services.h"
#include "win32_refusal.h"

static_assert(windows_read_only == FILE_ATTRIBUTE_READONLY &&
              windows_hidden == FILE_ATTRIBUTE_HIDDEN && windows_system == FILE_ATTRIBUTE_SYSTEM &&
              windows_directory == FILE_ATTRIBUTE_DIRECTORY &&
              windows_archive == FILE_ATTRIBUTE_ARCHIVE &&
              windows_normal == FILE_ATTRIBUTE_NORMAL &&
              windows_temporary == FILE_ATTRIBUTE_TEMPORARY &&
              windows_reparse_point == FILE_ATTRIBUTE_REPARSE_POINT &&
              windows_offline == FILE_ATTRIBUTE_OFFLINE &&
              windows_not_content_indexed == FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

static constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The entry itself, a directory as well as a file, a link not followed.
static constexpr DWORD open_flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

static bool read_basic_info(HANDLE handle, FILE_BASIC_INFO *info)
{
    return GetFileInformationByHandleEx(handle, FileBasicInfo, info, sizeof *info) != 0;
}

static uint64_t time_value(FILETIME time)
{
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

static bool read_identity(win32_open_entry *entry)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry->handle, &info))
        return false;
    entry->file_id = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    entry->creation_time = time_value(info.ftCreationTime);
    entry->last_write_time = time_value(info.ftLastWriteTime);
    entry->volume_serial = info.dwVolumeSerialNumber;
    entry->attributes = info.dwFileAttributes;
    return true;
}

bool open_win32_entry(const wchar_t *path, win32_open_entry *out)
{
    out->can_write = true;
    HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                nullptr, OPEN_EXISTING, open_flags, nullptr);
    DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error != 0 && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        out->can_write = false;
        handle = CreateFileW(path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                             open_flags, nullptr);
    }
    out->handle = handle;
    out->is_open = handle != INVALID_HANDLE_VALUE;
    if (!out->is_open)
        return false;
    if (!read_identity(out)) {
        close_win32_entry(out);
        return false;
    }
    return true;
}

bool reread_win32_entry(win32_open_entry *entry)
{
    return entry->is_open && read_identity(entry);
}

void close_win32_entry(win32_open_entry *entry)
{
    if (entry->is_open)
        CloseHandle(entry->handle);
    entry->is_open = false;
}

int16_t write_win32_entry(const win32_open_entry &entry, uint16_t word)
{
    if ((word & ~attr_changeable) != 0 || !entry.is_open || !entry.can_write)
        return -1;
    FILE_BASIC_INFO info;
    if (!read_basic_info(entry.handle, &info))
        return -1;
    if (((info.FileAttributes ^ entry.attributes) & attr_changeable) != 0) {
        SetLastError(refused_changed_since);
        return -1;
    }
    // Zero times leave the times as they are.
    FILE_BASIC_INFO change = {};
    change.FileAttributes = windows_word_with(info.FileAttributes, word, kept_by_win32_calls);
    return SetFileInformationByHandle(entry.handle, FileBasicInfo, &change, sizeof change) ? 0 : -1;
}
