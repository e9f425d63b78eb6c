// DOS paths on the host tree: one drive rooted at "/", "/" and "\" as
// separators, directories found by exact host name, then by a host name equal
// under the case fold, then by 8.3 name.
#ifndef MORVEX_HOST_PATH_H
#define MORVEX_HOST_PATH_H

#include <stddef.h>

#include <string>

// Resolves the directory part `dos_dir` (of `length` bytes, empty for the
// working directory) to a host directory: "" for the working directory,
// otherwise a path to which "/name" can be added. False when a component is
// missing, names no directory, holds a wildcard, or the path names a drive.
bool resolve_dos_dir(const char *dos_dir, size_t length, std::string *host_dir);

// Resolves the last component `name` inside `host_dir` to a host path.
bool resolve_dos_name(const std::string &host_dir, const char *name, std::string *host_path);

// `host_dir` and a host name joined.
std::string join_host_path(const std::string &host_dir, const char *name);

// True when `host_dir` is the root of the tree, which has no "." and "..".
bool is_host_root(const std::string &host_dir);

#endif
