// What separates the directories of a DOS path: the colon, the slash and the
// backslash. The command cuts its directory prefix with this rule and the
// host binding finds the directory of a path with it, so a path the command
// builds from a prefix and a found name always splits where it was joined.
#ifndef MORVEX_DOS_PATH_H
#define MORVEX_DOS_PATH_H

#include <stddef.h>

constexpr bool is_dos_separator(char c)
{
    return c == ':' || c == '/' || c == '\\';
}

// Length of the directory part of `path`: up to and including its last
// separator, 0 when it holds none.
constexpr size_t dos_dir_length(const char *path)
{
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; i++) {
        if (is_dos_separator(path[i]))
            length = i + 1;
    }
    return length;
}

static_assert(dos_dir_length("a:b\\c/d") == 6 && dos_dir_length("*.*") == 0);

#endif
