// What morvex.exe says on standard error when an entry drops out of a change
// because the change failed, when an entry is listed with every mark because
// its attributes could not be read, and when a pattern's directory could not
// be searched: one line for each, the entry named as its listing line names
// it, then the system's message. Standard output and the exit status stay as
// they are; a run where nothing failed writes nothing here.
#ifndef MORVEX_WIN32_REFUSAL_H
#define MORVEX_WIN32_REFUSAL_H

// Reasons of the binding's own, for refusals no call made: error codes with
// bit 29 set, which Windows leaves to applications.
enum : unsigned long {
    refused_directory = 0x20000001,  // DOS changes no directory's attributes
    refused_same_name = 0x20000002,  // another entry has the same name: no name reaches it alone
    refused_changed_since = 0x20000003,  // another program changed the four bits since the read
    refused_cut_name = 0x20000004,  // a name cut at its blank, which may be another entry's
    refused_replaced = 0x20000005,  // what holds the name now is not the entry listed
};

// "morvex: PATH (LONG NAME): MESSAGE", begun as refusal_line.h says for
// `dos_path` and `long_name`; `error` is a Win32 error code or one of the
// reasons above, whose texts end with a period as the system's do.
void report_win32_failure(const char *dos_path, const wchar_t *long_name, unsigned long error);

// "morvex: standard output: MESSAGE": output lost for the Win32 `error`.
void report_win32_output_lost(unsigned long error);

#endif
