#include "dos_match.h"

#include <string.h>

#include "ascii_case.h"
#include "utf8_chars.h"

static bool ends_component(unsigned char c)
{
    return c < 0x20 || strchr("\"/\\[]:<|>+=;,", c) != nullptr;
}

// The character at `p`, of `length` bytes, as one cell.
static uint32_t cell_of(const char *p, size_t length)
{
    uint32_t cell = 0;
    for (size_t i = 0; i < length; i++)
        cell = (cell << 8) | static_cast<unsigned char>(p[i]);
    return cell;
}

static void fill_blank(uint32_t *cells, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        cells[i] = ' ';
}

// Scans one field of a component into `field` of `width` cells; returns the
// position after it (at the dot that ends a name field, or where it stops).
static const char *scan_field(const char *p, uint32_t *field, unsigned width)
{
    unsigned used = 0;
    while (*p != '\0' && *p != '.' && !ends_component(static_cast<unsigned char>(*p))) {
        size_t length = utf8_char_length(p);
        if (*p == '*') {
            while (used < width)
                field[used++] = '?';
        } else if (used < width) {
            field[used++] = length == 1 ? static_cast<unsigned char>(ascii_upper(*p))
                                        : cell_of(p, length);
        }
        p += length;
    }
    return p;
}

// "." and "..", which stand for themselves.
static bool dot_form(const char *name, name_template *out)
{
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        return false;
    for (size_t i = 0; name[i] != '\0'; i++)
        out->cells[i] = '.';
    return true;
}

bool make_name_template(const char *component, name_template *out)
{
    if (component[0] == '\0')
        return false;
    fill_blank(out->cells, 11);
    if (dot_form(component, out))
        return true;
    const char *p = scan_field(component, out->cells, 8);
    if (*p == '.')
        scan_field(p + 1, out->cells + 8, 3);
    return true;
}

// Up to `width` characters of `text`, ending at its NUL or at `stop`.
static const char *form_field(const char *text, char stop, uint32_t *field, unsigned width)
{
    unsigned used = 0;
    while (*text != '\0' && *text != stop) {
        size_t length = utf8_char_length(text);
        if (used < width)
            field[used++] = cell_of(text, length);
        text += length;
    }
    return text;
}

void short_name_form(const char *short_name, name_template *out)
{
    fill_blank(out->cells, 11);
    if (dot_form(short_name, out))
        return;
    const char *p = form_field(short_name, '.', out->cells, 8);
    if (*p == '.')
        form_field(p + 1, '\0', out->cells + 8, 3);
}

bool template_matches(const name_template &pattern, const name_template &name)
{
    for (unsigned i = 0; i < 11; i++) {
        if (pattern.cells[i] != '?' && pattern.cells[i] != name.cells[i])
            return false;
    }
    return true;
}
