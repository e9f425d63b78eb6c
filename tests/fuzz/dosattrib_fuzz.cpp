// The user.DOSATTRIB parser and packer on any value: nothing is read outside
// the value or written outside the room promised; a value packed from a
// parsed one parses again to the same attributes with every other field of a
// Samba record kept, and packing that result once more gives the same bytes.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dosattrib.h"

static constexpr uint32_t dos_bits = 0x27;

// Packs `bits` into a value made from `old`, in a buffer of exactly the room
// promised.
static std::vector<uint8_t> pack(const std::vector<uint8_t> &old, const dosattrib_value *parsed,
                                 uint16_t bits)
{
    std::vector<uint8_t> out(dosattrib_update_room(old.size()));
    size_t length = update_dosattrib(old.empty() ? nullptr : old.data(), old.size(), parsed, bits,
                                     out.data());
    if (length > out.size())
        abort();
    out.resize(length);
    return out;
}

static size_t attrib_offset(uint16_t version)
{
    return version == 1 ? 0 : 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint16_t bits = data[0] & dos_bits;
    // The value alone, in a heap block of its own size.
    std::vector<uint8_t> value(data + 1, data + size);
    uint8_t *exact = new uint8_t[size - 1];
    memcpy(exact, data + 1, size - 1);
    dosattrib_value parsed;
    bool readable = parse_dosattrib(exact, size - 1, &parsed);
    delete[] exact;
    if (!readable) {
        // A value nobody can read is replaced only by a whole new short text.
        std::vector<uint8_t> fresh = pack({}, nullptr, bits);
        dosattrib_value again;
        if (!parse_dosattrib(fresh.data(), fresh.size(), &again) ||
            again.form != dosattrib_form::text || again.attrib != bits)
            abort();
        return 0;
    }

    std::vector<uint8_t> first = pack(value, &parsed, bits);
    // A value grown past what Samba reads is never written.
    if (first.size() > dosattrib_read_limit)
        return 0;
    dosattrib_value reparsed;
    if (!parse_dosattrib(first.data(), first.size(), &reparsed) || reparsed.form != parsed.form ||
        (reparsed.attrib & dos_bits) != bits)
        abort();
    if (parsed.form == dosattrib_form::samba_record) {
        uint32_t others = parsed.attrib & ~dos_bits & ~0x80u;
        if (reparsed.version != parsed.version || (reparsed.attrib & ~dos_bits & ~0x80u) != others)
            abort();
        // Every byte of the fields but the attribute word is kept.
        size_t body = value.size() - parsed.body_offset;
        if (first.size() - reparsed.body_offset != body)
            abort();
        size_t at = attrib_offset(parsed.version);
        for (size_t i = 0; i < body; i++)
            if ((i < at || i >= at + 4) &&
                first[reparsed.body_offset + i] != value[parsed.body_offset + i])
                abort();
    }
    std::vector<uint8_t> second = pack(first, &reparsed, bits);
    if (second != first)
        abort();
    return 0;
}
