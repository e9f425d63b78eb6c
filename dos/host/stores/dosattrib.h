// The value of the extended attribute user.DOSATTRIB, where Samba, Wine,
// dosemu2 and DOSBox Staging keep DOS attribute bits on Linux.
#ifndef MORVEX_DOSATTRIB_H
#define MORVEX_DOSATTRIB_H

#include <stddef.h>
#include <stdint.h>

// Samba reads at most this many bytes of the value, and a longer value as
// none.
constexpr size_t dosattrib_read_limit = 256;

enum class dosattrib_form {
    text,          // a number as Samba reads it ("0x%x"), with or without a NUL
    samba_record,  // Samba's NDR record, versions 1 to 5
};

struct dosattrib_value {
    dosattrib_form form;
    uint32_t attrib;        // the attribute bits the value holds
    uint16_t version;       // record version (record only)
    size_t body_offset;     // where the record's fields start (record only)
};

// Parses a value as Samba reads it; false where Samba finds no attributes in
// it, or only bits it never set (a text without a number).
bool parse_dosattrib(const uint8_t *value, size_t length, dosattrib_value *out);

// Largest value that update_dosattrib can make from a value of `length` bytes.
constexpr size_t dosattrib_update_room(size_t length)
{
    return length + 16;
}

// Writes into `out` the value that stores `dos_bits` (read-only, hidden,
// system, archive) and keeps every other bit the old value holds ("normal"
// aside, which stands only alone): a Samba record keeps every other field too
// and gets its text rewritten (versions 1 to 3); a short text, or no value or
// one that is neither form, becomes the short text "0x%x" without a NUL.
// `old` may be null for no value. `out` must hold
// dosattrib_update_room(old_length) bytes. Returns the new length.
size_t update_dosattrib(const uint8_t *old, size_t old_length, const dosattrib_value *parsed,
                        uint16_t dos_bits, uint8_t *out);

#endif
