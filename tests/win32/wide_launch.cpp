// Starts a Windows program with a command line of any UTF-16 units, as
// CreateProcessW passes them: each argument of this one, with "\uXXXX"
// standing for the unit XXXX, becomes one quoted word of the other's.
// Standard handles are inherited; the exit status is the program's.
//   wide_launch.exe PROGRAM WORD...
#include <windows.h>

#include <stdlib.h>

#include <string>

static std::wstring decode_units(const wchar_t *arg)
{
    std::wstring out;
    for (const wchar_t *at = arg; *at != L'\0'; at++) {
        if (at[0] == L'\\' && at[1] == L'u' && wcslen(at) >= 6) {
            wchar_t hex[5] = {at[2], at[3], at[4], at[5], L'\0'};
            out += static_cast<wchar_t>(wcstoul(hex, nullptr, 16));
            at += 5;
        } else {
            out += *at;
        }
    }
    return out;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    std::wstring line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += L' ';
        line += L'"' + decode_units(argv[i]) + L'"';
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 3;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
