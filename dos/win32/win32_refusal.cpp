#include "win32_refusal.h"

#include <windows.h>

#include <string.h>

#include <string>

#include "refusal_line.h"
#include "win32_text.h"

// A reason of the binding's own, ended by a period as Windows ends its
// messages.
static std::wstring own_reason(const char *text)
{
    return std::wstring(text, text + strlen(text)) + L".";
}

static std::wstring reason_text(unsigned long error)
{
    if (error == refused_directory)
        return L"A directory's attributes cannot be changed.";
    if (error == refused_cut_name)
        return own_reason(reason_cut_name);
    if (error == refused_same_name)
        return L"Another entry has the same name, so no name reaches this one alone.";
    if (error == refused_replaced)
        return L"Replaced by another entry since it was listed.";
    if (error == refused_changed_since)
        return own_reason(reason_changed_since);
    wchar_t *text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L' '))
        reason.pop_back();
    if (reason.empty())
        reason = L"Error " + std::to_wstring(error) + L".";
    return reason;
}

// To a console as wide text; elsewhere in the console's output code page, as
// the listing itself goes there.
static void write_error_line(const std::wstring &line)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    DWORD mode, written;
    // Succeeds only for a console; WriteConsoleW would fail on a file or pipe.
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    UINT code_page = GetConsoleOutputCP();
    // The console code page is 0 when the process has no console.
    if (code_page == 0)
        code_page = GetOEMCP();
    std::string bytes = wide_to_code_page(code_page, line.data(), line.size());
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void report_win32_failure(const char *dos_path, const wchar_t *long_name, unsigned long error)
{
    std::string name = long_name != nullptr ? wide_to_utf8(long_name) : std::string();
    std::string line = refusal_line_start(dos_path, name.c_str());
    std::wstring wide;
    if (!utf8_to_wide(line.data(), line.size(), &wide))
        wide = L"morvex: ";
    write_error_line(wide + reason_text(error) + L"\r\n");
}

void report_win32_output_lost(unsigned long error)
{
    write_error_line(L"morvex: standard output: " + reason_text(error) + L"\r\n");
}
