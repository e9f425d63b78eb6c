// A hook on the attribute calls of morvex.exe, linked into a test build of
// it (morvex_hooked.exe) in place of the import table's entries. Wine keeps
// only hidden and system, so it never reports the other bits that Windows
// lets a program set; the hook adds the bits of MORVEX_HOOK_EXTRA (hex) to
// every set of attributes read through a handle, and appends the set each
// write sends, as "0x%x", to the file MORVEX_HOOK_LOG, and the name each
// open of an entry is given, one a line, to the file MORVEX_HOOK_OPENS. The
// calls themselves are Wine's.
//
// It also stops the program once at the moment MORVEX_HOOK_PAUSE names, so
// that a test can change the tree then: "open", before the first entry is
// opened (the directory read done), or "write", before the attributes are
// read again right before a write (the second read of a handle's basic
// information, the first being the command's read of the entry). There it makes the file MORVEX_HOOK_GATE
// and waits until the test has removed it.
//
// And it plays a FAT volume under Windows, which Wine is not: with
// MORVEX_HOOK_FILE_SYSTEM the volume names that file system, and with
// MORVEX_HOOK_TUNNEL every entry reports one creation time, as Windows gives
// a name made again within seconds of a delete the old file's.
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DWORD extra_bits()
{
    char text[32];
    DWORD length = GetEnvironmentVariableA("MORVEX_HOOK_EXTRA", text, sizeof text);
    return length > 0 && length < sizeof text ? strtoul(text, nullptr, 16) : 0;
}

static bool tunnel()
{
    return GetEnvironmentVariableA("MORVEX_HOOK_TUNNEL", nullptr, 0) > 0;
}

static constexpr LONGLONG tunnelled_time = 0x01D0000000000000;

// Appends `line` to the file the environment variable `log_name` names.
static void log_line(const char *log_name, const char *line)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(log_name, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    FILE *log = fopen(path, "a");
    if (log == nullptr)
        return;
    fprintf(log, "%s\n", line);
    fclose(log);
}

static void log_write(DWORD attributes)
{
    char line[16];
    snprintf(line, sizeof line, "0x%lx", attributes);
    log_line("MORVEX_HOOK_LOG", line);
}

static void log_open(const wchar_t *name, size_t units)
{
    char line[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(units), line,
                                     sizeof line - 1, nullptr, nullptr);
    line[length > 0 ? length : 0] = '\0';
    log_line("MORVEX_HOOK_OPENS", line);
}

static void pause_at(const char *moment)
{
    static bool paused = false;
    char wanted[16], gate[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("MORVEX_HOOK_PAUSE", wanted, sizeof wanted);
    if (paused || length == 0 || length >= sizeof wanted || strcmp(wanted, moment) != 0)
        return;
    length = GetEnvironmentVariableA("MORVEX_HOOK_GATE", gate, sizeof gate);
    if (length == 0 || length >= sizeof gate)
        return;
    paused = true;
    FILE *made = fopen(gate, "w");
    if (made == nullptr)
        return;
    fclose(made);
    while (GetFileAttributesA(gate) != INVALID_FILE_ATTRIBUTES)
        Sleep(1);
}

template <typename F> static F real(const char *name, const char *dll = "kernel32.dll")
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA(dll), name)));
}

static BOOL WINAPI hooked_get_info_ex(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                      DWORD size)
{
    static auto call = real<decltype(&GetFileInformationByHandleEx)>("GetFileInformationByHandleEx");
    static HANDLE read_before = nullptr;
    if (kind == FileBasicInfo) {
        if (file == read_before)
            pause_at("write");
        read_before = file;
    }
    BOOL ok = call(file, kind, info, size);
    if (ok && kind == FileBasicInfo) {
        static_cast<FILE_BASIC_INFO *>(info)->FileAttributes |= extra_bits();
        if (tunnel())
            static_cast<FILE_BASIC_INFO *>(info)->CreationTime.QuadPart = tunnelled_time;
    }
    if (ok && tunnel() &&
        (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo)) {
        for (auto *at = static_cast<unsigned char *>(info);;) {
            auto *found = reinterpret_cast<FILE_ID_BOTH_DIR_INFO *>(at);
            found->CreationTime.QuadPart = tunnelled_time;
            if (found->NextEntryOffset == 0)
                break;
            at += found->NextEntryOffset;
        }
    }
    return ok;
}

static BOOL WINAPI hooked_volume_info(HANDLE file, LPWSTR label, DWORD label_size, LPDWORD serial,
                                      LPDWORD name_length, LPDWORD flags, LPWSTR file_system,
                                      DWORD file_system_size)
{
    static auto call = real<decltype(&GetVolumeInformationByHandleW)>(
        "GetVolumeInformationByHandleW");
    BOOL ok = call(file, label, label_size, serial, name_length, flags, file_system,
                   file_system_size);
    wchar_t name[16];
    DWORD length = GetEnvironmentVariableW(L"MORVEX_HOOK_FILE_SYSTEM", name, 16);
    if (ok && file_system != nullptr && length > 0 && length < 16 && length < file_system_size)
        wcscpy(file_system, name);
    return ok;
}

static BOOL WINAPI hooked_set_info(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                   DWORD size)
{
    static auto call = real<decltype(&SetFileInformationByHandle)>("SetFileInformationByHandle");
    if (kind == FileBasicInfo)
        log_write(static_cast<FILE_BASIC_INFO *>(info)->FileAttributes);
    return call(file, kind, info, size);
}

static HANDLE WINAPI hooked_create_file(LPCWSTR path, DWORD access, DWORD share,
                                        LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                        DWORD flags, HANDLE model)
{
    static auto call = real<decltype(&CreateFileW)>("CreateFileW");
    // A directory is opened for its listing, an entry for its attributes.
    if ((access & FILE_LIST_DIRECTORY) == 0) {
        pause_at("open");
        log_open(path, wcslen(path));
    }
    return call(path, access, share, security, disposition, flags, model);
}

// An entry of the directory read is opened through ntdll, relative to the
// directory's handle.
extern "C" NTSTATUS NTAPI NtCreateFile(PHANDLE handle, ACCESS_MASK access,
                                       POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK status,
                                       PLARGE_INTEGER size, ULONG attributes, ULONG share,
                                       ULONG disposition, ULONG options, PVOID ea, ULONG ea_size)
{
    static auto call = real<decltype(&NtCreateFile)>("NtCreateFile", "ntdll.dll");
    pause_at("open");
    log_open(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t));
    return call(handle, access, object, status, size, attributes, share, disposition, options, ea,
                ea_size);
}

static BOOL WINAPI hooked_set_attributes(LPCWSTR path, DWORD attributes)
{
    static auto call = real<decltype(&SetFileAttributesW)>("SetFileAttributesW");
    log_write(attributes);
    return call(path, attributes);
}

// The import table's entries, which every call through a dllimport
// declaration goes through; a definition here comes before the import
// library's.
extern "C" {
void *__imp_GetFileInformationByHandleEx = reinterpret_cast<void *>(&hooked_get_info_ex);
void *__imp_SetFileInformationByHandle = reinterpret_cast<void *>(&hooked_set_info);
void *__imp_SetFileAttributesW = reinterpret_cast<void *>(&hooked_set_attributes);
void *__imp_CreateFileW = reinterpret_cast<void *>(&hooked_create_file);
void *__imp_GetVolumeInformationByHandleW = reinterpret_cast<void *>(&hooked_volume_info);
}
