// DOS paths on a Windows machine: the drives are Windows's own, "/" and "\"
// both separate, and only the last component of a pattern holds wildcards.
#ifndef MORVEX_WIN32_PATH_H
#define MORVEX_WIN32_PATH_H

#include <stddef.h>

#include <string>

// The Win32 form of the first `length` bytes of `dos_path`: absolute, with
// "." and ".." resolved, and in the "\\?\" form, which reaches long paths and
// names that plain Win32 paths would trim. Each component is found by its
// name, else by the 8.3 name that a listing of its parent shows (the
// volume's own, or the alias given where the volume keeps none); with
// `all_directories` only a directory is taken. False when the bytes are not
// UTF-8, a wildcard stands in them, or Win32 cannot make the path absolute.
bool win32_path(const char *dos_path, size_t length, bool all_directories, std::wstring *out);

#endif
