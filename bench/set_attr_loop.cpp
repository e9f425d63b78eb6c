// The loop a user would write to set or clear one attribute of every file in
// the working directory: the directory read with FindFirstFileW, then one
// SetFileAttributesW per file, its new set made from what the read gave.
//   set_attr_loop.exe +h|-h|+s|-s|+r|-r|+a|-a
// Exit status 0 when every file was changed, 1 when one was not, 2 on a bad
// word.
#include <windows.h>

#include <wchar.h>

static DWORD letter_bit(wchar_t letter)
{
    switch (letter) {
    case L'r': return FILE_ATTRIBUTE_READONLY;
    case L'h': return FILE_ATTRIBUTE_HIDDEN;
    case L's': return FILE_ATTRIBUTE_SYSTEM;
    case L'a': return FILE_ATTRIBUTE_ARCHIVE;
    default: return 0;
    }
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2 || wcslen(argv[1]) != 2 || (argv[1][0] != L'+' && argv[1][0] != L'-') ||
        letter_bit(argv[1][1]) == 0)
        return 2;
    bool set = argv[1][0] == L'+';
    DWORD bit = letter_bit(argv[1][1]);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    int status = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        DWORD attributes = set ? found.dwFileAttributes | bit : found.dwFileAttributes & ~bit;
        if (!SetFileAttributesW(found.cFileName, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL))
            status = 1;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return status;
}
