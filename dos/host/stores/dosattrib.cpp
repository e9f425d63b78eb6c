#include "dosattrib.h"

#include <string.h>

#include "services.h"
#include "windows_word.h"

static int hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "0x" and one to eight hex digits, ending at `length`; false otherwise.
static bool parse_hex_text(const uint8_t *text, size_t length, uint32_t *out)
{
    if (length < 3 || length > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint32_t value = 0;
    for (size_t i = 2; i < length; i++) {
        int digit = hex_digit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *out = value;
    return true;
}

static uint32_t read_u32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static uint16_t read_u16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static size_t align_up(size_t offset, size_t to)
{
    return (offset + to - 1) / to * to;
}

// Fixed size of a record version's fields, and where its attrib field is.
struct record_layout {
    size_t fixed_size;
    size_t attrib_at;
};

static bool layout_of(uint16_t version, record_layout *out)
{
    switch (version) {
    case 1: *out = {40, 0}; return true;
    case 2: *out = {52, 4}; return true;
    case 3: *out = {44, 4}; return true;
    case 4: *out = {24, 4}; return true;
    case 5: *out = {16, 4}; return true;
    default: return false;
    }
}

static bool parse_record(const uint8_t *value, size_t length, size_t text_end,
                         dosattrib_value *out)
{
    size_t at = align_up(text_end + 1, 2);
    if (at + 4 > length)
        return false;
    uint16_t version = read_u16(value + at);
    if (read_u16(value + at + 2) != version)
        return false;
    record_layout layout;
    if (!layout_of(version, &layout))
        return false;
    size_t body = align_up(at + 4, 4);
    if (body > length || length - body < layout.fixed_size)
        return false;
    // Version 2 ends with a NUL-terminated name.
    if (version == 2 && memchr(value + body + layout.fixed_size, 0,
                               length - body - layout.fixed_size) == nullptr)
        return false;
    out->form = dosattrib_form::samba_record;
    out->attrib = read_u32(value + body + layout.attrib_at);
    out->version = version;
    out->body_offset = body;
    return true;
}

bool parse_dosattrib(const uint8_t *value, size_t length, dosattrib_value *out)
{
    // An empty value is none of the forms, whatever pointer comes with it.
    if (length == 0)
        return false;
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(value, 0, length));
    size_t text_end = nul ? static_cast<size_t>(nul - value) : length;
    // A text alone, or a text and its NUL, is the short form; anything after
    // the NUL must be a whole Samba record.
    if (text_end + 1 >= length) {
        uint32_t attrib;
        if (!parse_hex_text(value, text_end, &attrib))
            return false;
        *out = {dosattrib_form::text, attrib, 0, 0};
        return true;
    }
    return parse_record(value, length, text_end, out);
}

static size_t write_hex_text(uint32_t value, uint8_t *out)
{
    static const char digits[] = "0123456789abcdef";
    char reversed[8];
    size_t n = 0;
    do {
        reversed[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out[0] = '0';
    out[1] = 'x';
    for (size_t i = 0; i < n; i++)
        out[2 + i] = static_cast<uint8_t>(reversed[n - 1 - i]);
    return 2 + n;
}

// Read-only, hidden, system and archive as asked; every other bit as it was,
// the directory bit among them, as Samba keeps it in a directory's value.
// Unlike the word a driver stores (windows_word_with), a value may hold no
// bit at all.
static uint32_t updated_attrib(uint32_t attrib, uint16_t dos_bits)
{
    attrib = (attrib & ~static_cast<uint32_t>(attr_changeable)) | (dos_bits & attr_changeable);
    // "Normal" means no other bit; it cannot stand beside one.
    if (attrib & attr_changeable)
        attrib &= ~windows_normal;
    return attrib;
}

static size_t update_record(const uint8_t *old, size_t old_length, const dosattrib_value &parsed,
                            uint16_t dos_bits, uint8_t *out)
{
    uint32_t attrib = updated_attrib(parsed.attrib, dos_bits);

    size_t at = 0;
    if (parsed.version <= 3)
        at = write_hex_text(attrib, out);
    out[at++] = 0;
    if (at % 2)
        out[at++] = 0;
    size_t old_header = align_up(
        static_cast<const uint8_t *>(memchr(old, 0, old_length)) - old + 1, 2);
    memcpy(out + at, old + old_header, 4);
    at += 4;
    while (at % 4)
        out[at++] = 0;
    size_t body_length = old_length - parsed.body_offset;
    memcpy(out + at, old + parsed.body_offset, body_length);
    record_layout layout{0, 0};
    layout_of(parsed.version, &layout);
    uint8_t *field = out + at + layout.attrib_at;
    for (int i = 0; i < 4; i++)
        field[i] = static_cast<uint8_t>(attrib >> (8 * i));
    return at + body_length;
}

size_t update_dosattrib(const uint8_t *old, size_t old_length, const dosattrib_value *parsed,
                        uint16_t dos_bits, uint8_t *out)
{
    if (old != nullptr && parsed != nullptr && parsed->form == dosattrib_form::samba_record)
        return update_record(old, old_length, *parsed, dos_bits, out);
    uint32_t kept = old != nullptr && parsed != nullptr ? parsed->attrib : 0;
    return write_hex_text(updated_attrib(kept, dos_bits), out);
}
