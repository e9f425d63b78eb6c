// DOS wildcard matching of 8.3 names against the last component of a pattern.
// Names and patterns are UTF-8 here: the fields hold characters, not bytes, and
// "?" stands for one whole character, as it stands for one code-page byte on
// DOS.
#ifndef MORVEX_DOS_MATCH_H
#define MORVEX_DOS_MATCH_H

#include <stdint.h>

// Eleven cells: the name field blank-padded to 8 characters, the extension to
// 3. A cell holds one character, its bytes packed with the first one highest,
// so that an ASCII character is its own byte value.
struct name_template {
    uint32_t cells[11];
};

// Builds the template of a pattern component as DOS does: ASCII letters upper
// case, '*' fills the rest of its field with '?', longer fields are cut, the
// component stops at a byte that DOS does not allow in a name. "." and ".."
// stand for the entries of that name. False for an empty component.
bool make_name_template(const char *component, name_template *out);

// The 11-cell form of an 8.3 name as it is stored in a directory entry.
void short_name_form(const char *short_name, name_template *out);

// '?' in the template matches any character, the padding blank too.
bool template_matches(const name_template &pattern, const name_template &name);

#endif
