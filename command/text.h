// Path prefix and letter case of the command's texts.
#ifndef MORVEX_TEXT_H
#define MORVEX_TEXT_H

// Copies `path` whole into `prefix_out`, then cuts the copy after its last
// separator (colon, slash or backslash). Returns the position in `path` just
// after that separator, or `path` itself when it holds none. `prefix_out` must
// have room for all of `path` and its NUL.
const char *split_dir_prefix(char *prefix_out, const char *path);

// Fold `str` to lower or upper case in place.
void str_lower(char *str);
void str_upper(char *str);

// Length of `str` without its NUL.
unsigned text_length(const char *str);

#endif
