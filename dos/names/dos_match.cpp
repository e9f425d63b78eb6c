#include "dos_match.h"

#include <string.h>

#include "ascii_case.h"

static bool ends_component(unsigned char c)
{
    return c < 0x20 || strchr("\"/\\[]:<|>+=;,", c) != nullptr;
}

// Scans one field of a component into `field` of `width` bytes; returns the
// position after it (at the dot that ends a name field, or where it stops).
static const char *scan_field(const char *p, char *field, unsigned width)
{
    unsigned used = 0;
    for (; *p != '\0' && *p != '.' && !ends_component(static_cast<unsigned char>(*p)); p++) {
        if (*p == '*') {
            while (used < width)
                field[used++] = '?';
        } else if (used < width) {
            field[used++] = ascii_upper(*p);
        }
    }
    return p;
}

bool make_name_template(const char *component, name_template *out)
{
    if (component[0] == '\0')
        return false;
    memset(out->bytes, ' ', sizeof out->bytes);
    if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0) {
        memcpy(out->bytes, component, strlen(component));
        return true;
    }
    const char *p = scan_field(component, out->bytes, 8);
    if (*p == '.')
        scan_field(p + 1, out->bytes + 8, 3);
    return true;
}

void short_name_form(const char *short_name, name_template *out)
{
    memset(out->bytes, ' ', sizeof out->bytes);
    if (strcmp(short_name, ".") == 0 || strcmp(short_name, "..") == 0) {
        memcpy(out->bytes, short_name, strlen(short_name));
        return;
    }
    const char *dot = strchr(short_name, '.');
    size_t base_length = dot ? static_cast<size_t>(dot - short_name) : strlen(short_name);
    memcpy(out->bytes, short_name, base_length > 8 ? 8 : base_length);
    if (dot) {
        size_t ext_length = strlen(dot + 1);
        memcpy(out->bytes + 8, dot + 1, ext_length > 3 ? 3 : ext_length);
    }
}

bool template_matches(const name_template &pattern, const name_template &name)
{
    for (unsigned i = 0; i < sizeof pattern.bytes; i++) {
        if (pattern.bytes[i] != '?' && pattern.bytes[i] != name.bytes[i])
            return false;
    }
    return true;
}
