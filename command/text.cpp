/*
 * Splits a path at its last DOS separator and folds or measures NUL-terminated strings, working
 * byte by byte without allocating.
 */
#include "text.h"

#include "case_fold.h"
#include "dos_path.h"

const char *split_dir_prefix(char *prefix_out, const char *path)
{
    char *cut = prefix_out;
    const char *name = path;
    unsigned i = 0;
    for (; path[i] != '\0'; i++) {
        prefix_out[i] = path[i];
        if (is_dos_separator(path[i])) {
            // Each separator moves both marks on: "a:b/c" ends with the prefix "a:b/" and the name
            // "c". Without one, the prefix becomes empty.
            cut = prefix_out + i + 1;
            name = path + i + 1;
        }
    }
    prefix_out[i] = '\0';
    *cut = '\0';
    return name;
}

void str_lower(char *str)
{
    for (; *str != '\0'; str++)
        *str = static_cast<char>(fold_lower(static_cast<unsigned char>(*str)));
}

void str_upper(char *str)
{
    for (; *str != '\0'; str++)
        *str = static_cast<char>(fold_upper(static_cast<unsigned char>(*str)));
}

unsigned text_length(const char *str)
{
    unsigned n = 0;
    while (str[n] != '\0')
        n++;
    return n;
}
