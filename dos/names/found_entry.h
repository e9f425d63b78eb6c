// Which path names the entry a search found last. The command builds such a
// path from the pattern's directory part, lowered with its own case fold, and
// the found name; a binding answers it from what the search holds, without
// looking the name up again.
#ifndef MORVEX_FOUND_ENTRY_H
#define MORVEX_FOUND_ENTRY_H

#include <stddef.h>
#include <string.h>

#include <string>

#include "ascii_case.h"
#include "case_fold.h"

// True when `path`, whose directory part is `dir_length` bytes, is the
// search's directory part `search_dir` and the name `found_name`, each equal
// under the fold that made it.
inline bool names_found_entry(const char *path, size_t dir_length, const std::string &search_dir,
                              const char *found_name)
{
    if (dir_length != search_dir.size())
        return false;
    for (size_t i = 0; i < dir_length; i++) {
        if (fold_lower(static_cast<unsigned char>(path[i])) !=
            fold_lower(static_cast<unsigned char>(search_dir[i])))
            return false;
    }
    const char *name = path + dir_length;
    size_t name_length = strlen(name);
    return name_length == strlen(found_name) &&
           equal_ignoring_case(name, found_name, name_length);
}

// True when `found_name` holds a blank: the name a search hands out stops
// there, and a path built from it would name another entry, or none.
inline bool found_name_is_cut(const char *found_name)
{
    return strchr(found_name, ' ') != nullptr;
}

// True when `path` is the search's directory part and the name handed out for
// `found_name`, cut at its first blank.
inline bool names_cut_entry(const char *path, size_t dir_length, const std::string &search_dir,
                            const char *found_name)
{
    const char *blank = strchr(found_name, ' ');
    if (blank == nullptr)
        return false;
    std::string cut(found_name, static_cast<size_t>(blank - found_name));
    return names_found_entry(path, dir_length, search_dir, cut.c_str());
}

#endif
