// The attribute calls on one inode that the listed and the held entries
// share (host_attr.cpp, held_entry.cpp).
#ifndef MORVEX_INODE_ATTR_H
#define MORVEX_INODE_ATTR_H

#include <stdint.h>

#include "held_entry.h"
#include "host_attr.h"

// The word of an entry looked up as `entry`, by `path` (a link: its target).
int16_t read_entry_attr(const char *path, const host_entry &entry);

// The word of the entry `name` of `dir_fd`, of stat `st`, asked one step
// from the directory (the *xattrat calls) where nothing else reaches it:
// counted only where the name still reaches that inode after the read
// (fstatat with `stat_flags`), else -1 with errno ENOENT.
int16_t read_at_name(int dir_fd, const char *name, const struct stat &st, int stat_flags);

// Writes `word` to the inode held as `fd` (`opened`: open for reading, not
// O_PATH), from its stat and value right now: those `fresh` kept, read
// through `fd` just before, or read here, and then only where the word read
// is still `word_read`.
int16_t write_inode(int fd, bool opened, const held_entry *fresh,
                    uint16_t word, int32_t word_read, prior_state *before);

// The reason a word is refused before any call: DOS's, for a word with a
// bit beside read-only, hidden, system and archive (a directory's).
int16_t refuse_word(uint16_t word);

#endif
