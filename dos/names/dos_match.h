// DOS wildcard matching of 8.3 names against the last component of a pattern.
#ifndef MORVEX_DOS_MATCH_H
#define MORVEX_DOS_MATCH_H

// Eleven bytes: the name field blank-padded to 8, the extension to 3.
struct name_template {
    char bytes[11];
};

// Builds the template of a pattern component as DOS does: upper case, '*'
// fills the rest of its field with '?', longer fields are cut, the component
// stops at a byte that DOS does not allow in a name. "." and ".." stand for
// the entries of that name. False for an empty component.
bool make_name_template(const char *component, name_template *out);

// The 11-byte form of an 8.3 name as it is stored in a directory entry.
void short_name_form(const char *short_name, name_template *out);

// '?' in the template matches any byte, the padding blank too.
bool template_matches(const name_template &pattern, const name_template &name);

#endif
