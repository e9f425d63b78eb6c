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

static bool is_space(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number Samba takes from a text, as the C library's "%x" conversion
// reads it: blanks, a sign, an optional "0x", then hex digits as far as they
// go, whatever follows. Digits beyond 64 bits give all ones, a minus sign
// negates, and the number is cut to 32 bits. False where no digit starts it:
// Samba then reads bits it never set.
static bool parse_hex_text(const uint8_t *text, size_t length, uint32_t *out)
{
    size_t at = 0;
    while (at < length && is_space(text[at]))
        at++;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    bool digits = false;
    if (at < length && text[at] == '0') {
        digits = true;
        at++;
        if (at < length && (text[at] == 'x' || text[at] == 'X'))
            at++;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; at < length && hex_digit(text[at]) >= 0; at++) {
        digits = true;
        if (value >> 60 != 0)
            overflow = true;
        value = value << 4 | static_cast<uint64_t>(hex_digit(text[at]));
    }
    if (!digits)
        return false;
    if (overflow)
        value = UINT64_MAX;
    else if (negative)
        value = 0 - value;
    *out = static_cast<uint32_t>(value);
    return true;
}

// Whether `length` bytes are UTF-8 that Samba converts: no stray or missing
// continuation byte, no longer form than the character needs, no surrogate,
// nothing past U+10FFFF.
static bool is_utf8(const uint8_t *text, size_t length)
{
    for (size_t at = 0; at < length;) {
        uint8_t c = text[at];
        size_t more;
        uint32_t code;
        if (c < 0x80) {
            at++;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (length - at <= more)
            return false;
        for (size_t i = 1; i <= more; i++) {
            if ((text[at + i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (text[at + i] & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        at += more + 1;
    }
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
    // Version 2 ends with a name of at least one byte, UTF-8 up to its NUL
    // or to the end of the value.
    if (version == 2) {
        const uint8_t *name = value + body + layout.fixed_size;
        size_t room = length - body - layout.fixed_size;
        if (room == 0)
            return false;
        const uint8_t *nul = static_cast<const uint8_t *>(memchr(name, 0, room));
        if (!is_utf8(name, nul ? static_cast<size_t>(nul - name) : room))
            return false;
    }
    out->form = dosattrib_form::samba_record;
    out->attrib = read_u32(value + body + layout.attrib_at);
    out->version = version;
    out->body_offset = body;
    return true;
}

bool parse_dosattrib(const uint8_t *value, size_t length, dosattrib_value *out)
{
    // An empty value is none of the forms, whatever pointer comes with it;
    // a longer one than Samba reads is none to Samba.
    if (length == 0 || length > dosattrib_read_limit)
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
