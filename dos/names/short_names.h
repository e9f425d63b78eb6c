// 8.3 names for host names: the names a DOS program sees on a host drive.
#ifndef MORVEX_SHORT_NAMES_H
#define MORVEX_SHORT_NAMES_H

#include <stddef.h>

// True when `name` can stand as an 8.3 name as it is (apart from letter case).
bool is_valid_short_name(const char *name, size_t length);

// Gives each of `count` host names, in ascending byte order, its 8.3 name
// (upper case, at most 12 bytes, NULs after it to the 13th) in
// `short_out[i]`, unique among them: valid 8.3 names keep their own first,
// then the others get an alias BASE~N.EXT with the smallest free N for their
// base.
void assign_short_names(const char *const *names, size_t count, char (*short_out)[13]);

// The same for names the caller keeps in its own layout: `host_name(context,
// i)` is name i, `short_name(context, i)` the 13 bytes for its 8.3 name.
// `names_given(context, n)`, where given, is told as names are given: names 0
// to n - 1 have their final 8.3 names, and no later name changes them.
struct short_name_list {
    const void *context;
    size_t count;
    const char *(*host_name)(const void *context, size_t i);
    char *(*short_name)(const void *context, size_t i);
    void (*names_given)(const void *context, size_t n) = nullptr;
};
void assign_short_names(const short_name_list &list);

// Bytes for an 8.3 name of 12 UTF-8 characters and its NUL: the names a FAT
// volume stores with characters of its code page beyond ASCII.
constexpr size_t short_name_size = 12 * 4 + 1;

// The name a search hands out: at most 12 characters of `short_name`, cut at
// its first blank, and a NUL, in `name_out`.
void copy_found_name(const char *short_name, char *name_out);

#endif
