#include "win32_attr.h"

#include <windows.h>
#include <winternl.h>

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

// The attributes and times from the basic information, the file ID from the
// internal one: neither asks the volume for anything (its serial number,
// which GetFileInformationByHandle also gives, costs Wine a round trip to
// its mount manager for every entry).
static bool read_identity(win32_open_entry *entry)
{
    FILE_BASIC_INFO basic;
    if (!read_basic_info(entry->handle, &basic))
        return false;
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK status;
    NTSTATUS result = NtQueryInformationFile(entry->handle, &status, &internal, sizeof internal,
                                             FileInternalInformation);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return false;
    }
    entry->file_id = static_cast<uint64_t>(internal.IndexNumber.QuadPart);
    entry->creation_time = static_cast<uint64_t>(basic.CreationTime.QuadPart);
    entry->last_write_time = static_cast<uint64_t>(basic.LastWriteTime.QuadPart);
    entry->attributes = basic.FileAttributes;
    return true;
}

// Takes the handle an open gave, and reads the entry through it.
static bool take_opened(HANDLE handle, win32_open_entry *out)
{
    out->handle = handle;
    out->is_open = handle != INVALID_HANDLE_VALUE;
    if (!out->is_open)
        return false;
    if (!read_identity(out)) {
        DWORD error = GetLastError();
        close_win32_entry(out);
        SetLastError(error);
        return false;
    }
    return true;
}

// Whether an open refused for `error` may still be made for reading alone.
static bool may_read_alone(DWORD error)
{
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool open_win32_entry(const wchar_t *path, win32_open_entry *out)
{
    out->can_write = true;
    HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                nullptr, OPEN_EXISTING, open_flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && may_read_alone(GetLastError())) {
        out->can_write = false;
        handle = CreateFileW(path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                             open_flags, nullptr);
    }
    return take_opened(handle, out);
}

// NtCreateFile is the call that opens a name relative to a directory handle;
// the options are those CreateFileW gives for the flags above.
static HANDLE open_in(HANDLE dir, const wchar_t *name, ACCESS_MASK access)
{
    UNICODE_STRING nt_name;
    size_t bytes = wcslen(name) * sizeof(wchar_t);
    if (bytes == 0 || bytes > 0xFFFE) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    nt_name.Buffer = const_cast<wchar_t *>(name);
    nt_name.Length = nt_name.MaximumLength = static_cast<USHORT>(bytes);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &nt_name, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle;
    NTSTATUS result = NtCreateFile(&handle, access | SYNCHRONIZE, &object, &status, nullptr, 0,
                                   share_all, FILE_OPEN,
                                   FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                                       FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool open_win32_entry_in(void *dir, const wchar_t *name, win32_open_entry *out)
{
    out->can_write = true;
    HANDLE handle = open_in(dir, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE && may_read_alone(GetLastError())) {
        out->can_write = false;
        handle = open_in(dir, name, FILE_READ_ATTRIBUTES);
    }
    return take_opened(handle, out);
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
