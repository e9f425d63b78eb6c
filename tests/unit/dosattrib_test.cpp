// The forms of user.DOSATTRIB, and the values written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosattrib.h"

using bytes = std::vector<uint8_t>;

static bytes text(const char *s, bool with_nul)
{
    bytes b(s, s + strlen(s));
    if (with_nul)
        b.push_back(0);
    return b;
}

// A Samba record of attributes 0x21 with valid flags 0x11, version 5.
static const bytes v5_record = {0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00,
                                0x11, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00,
                                0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// A version 2 record of attributes 0x22 and the name `name`, which may lack
// its NUL.
static bytes v2_record(const bytes &name)
{
    bytes b = text("0x22", true);
    b.push_back(0);
    bytes header = {0x02, 0x00, 0x02, 0x00, 0x00, 0x00};
    b.insert(b.end(), header.begin(), header.end());
    bytes fields(52, 0);
    fields[4] = 0x22;
    b.insert(b.end(), fields.begin(), fields.end());
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

TEST(Dosattrib, Parses)
{
    struct {
        const char *what;
        bytes value;
        bool ok;
        uint32_t attrib;
    } cases[] = {
        {"text", text("0x22", false), true, 0x22},
        {"text with NUL", text("0x6", true), true, 0x6},
        {"upper-case hex", text("0X2F", false), true, 0x2F},
        {"record v5", v5_record, true, 0x21},
        {"record v5, trailing bytes", [] { bytes b = v5_record; b.push_back(9); return b; }(), true,
         0x21},
        {"record v2", v2_record({'n', 0}), true, 0x22},
        {"record v2, name without its NUL", v2_record({'n'}), true, 0x22},
        {"record v2, UTF-8 name", v2_record({0xc3, 0xa9, 0xf0, 0x9f, 0x92, 0xbe, 0}), true, 0x22},
        {"record v2, no name", v2_record({}), false, 0},
        {"record v2, name not UTF-8", v2_record({0xff, 0xfe}), false, 0},
        {"record v2, overlong NUL", v2_record({0xc0, 0x80}), false, 0},
        {"record v2, surrogate", v2_record({0xed, 0xa0, 0x80}), false, 0},
        {"record v2, cut character", v2_record({'n', 0xc3}), false, 0},
        {"record v2, bad bytes after the NUL", v2_record({'n', 0, 0xff}), true, 0x22},
        {"record truncated", bytes(v5_record.begin(), v5_record.end() - 1), false, 0},
        {"tag differs from version", [] { bytes b = v5_record; b[4] = 4; return b; }(), false, 0},
        {"unknown version", [] { bytes b = v5_record; b[2] = b[4] = 6; return b; }(), false, 0},
        {"empty", {}, false, 0},
        {"garbage", text("hello", true), false, 0},
        {"blanks alone", text(" \t", false), false, 0},
        {"sign alone", text("-", false), false, 0},
        {"text and stray bytes", {'0', 'x', '1', 0, 7}, false, 0},
        // A text is read as Samba reads it: blanks, a sign, "0x" optional,
        // digits as far as they go, at most 32 bits kept.
        {"no 0x", text("22", false), true, 0x22},
        {"junk after the digits", text("0x22junk", false), true, 0x22},
        {"leading blanks", text(" \t\n0x22", false), true, 0x22},
        {"newline from echo", text("0x22\n", false), true, 0x22},
        {"more than eight digits", text("0x00000000022", false), true, 0x22},
        {"nine digits, cut to 32 bits", text("0x123456789", false), true, 0x23456789},
        {"beyond 64 bits", text("0x1ffffffffffffffff", false), true, 0xffffffff},
        {"minus", text("-0x22", false), true, 0xffffffde},
        {"plus", text("+22", false), true, 0x22},
        {"0x and no digit", text("0x", false), true, 0},
        {"0x and no hex digit", text("0xZ1", false), true, 0},
        {"a byte over 0x7F after the digits", text("0x22\xff", false), true, 0x22},
        {"a byte over 0x7F first", text("\xff0x22", false), false, 0},
        {"longer than Samba reads", [] { bytes b = text("0x22", false); b.resize(257, ' '); return b; }(),
         false, 0},
        {"as long as Samba reads", [] { bytes b = text("0x22", false); b.resize(256, ' '); return b; }(),
         true, 0x22},
        {"record as long as Samba reads", [] { bytes b = v5_record; b.resize(256); return b; }(), true,
         0x21},
        {"record longer than Samba reads", [] { bytes b = v5_record; b.resize(257); return b; }(), false,
         0},
    };
    for (const auto &c : cases) {
        dosattrib_value v;
        ASSERT_EQ(parse_dosattrib(c.value.data(), c.value.size(), &v), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(v.attrib, c.attrib) << c.what;
    }
}

static bytes updated(const bytes &old, uint16_t dos_bits)
{
    dosattrib_value v;
    bool parsed = !old.empty() && parse_dosattrib(old.data(), old.size(), &v);
    bytes out(dosattrib_update_room(old.size()));
    size_t n = update_dosattrib(old.empty() ? nullptr : old.data(), old.size(),
                                parsed ? &v : nullptr, dos_bits, out.data());
    out.resize(n);
    return out;
}

TEST(Dosattrib, WritesTheShortTextUnlessARecordIsThere)
{
    EXPECT_EQ(updated({}, 0x20), text("0x20", false));
    EXPECT_EQ(updated(text("0x6", true), 0x27), text("0x27", false));
    EXPECT_EQ(updated(text("0x6", false), 0), text("0x0", false));

    // A record keeps every field but the four bits.
    bytes expected = v5_record;
    expected[12] = 0x06;
    EXPECT_EQ(updated(v5_record, 0x06), expected);
}

TEST(Dosattrib, ShortTextKeepsEveryBitButTheFour)
{
    struct {
        const char *old;
        uint16_t dos_bits;
        const char *expected;
    } cases[] = {
        {"0x120", 0x22, "0x122"},        // temporary stays
        {"0x820", 0x22, "0x822"},        // compressed stays
        {"0x2127", 0x00, "0x2100"},      // not indexed, temporary; the four cleared
        {"0x10", 0x12, "0x12"},          // a directory's own bit stays
        {"0x80", 0x20, "0x20"},          // "normal" only alone
        {"0x80", 0x00, "0x80"},
        {"0xffffffd8", 0x27, "0xffffff7f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(updated(text(c.old, false), c.dos_bits), text(c.expected, false)) << c.old;
}

TEST(Dosattrib, RecordTextFollowsItsAttributes)
{
    // Version 3 of a plain file ("normal", 0x80): the text, padding, version
    // and tag, padding, then the fields.
    bytes v3 = text("0x80", true);
    v3.push_back(0);
    bytes header = {0x03, 0x00, 0x03, 0x00, 0x00, 0x00};
    v3.insert(v3.end(), header.begin(), header.end());
    bytes fields(44, 0xAB);
    fields[4] = 0x80;
    fields[5] = fields[6] = fields[7] = 0;
    v3.insert(v3.end(), fields.begin(), fields.end());

    // "Normal" goes once a bit is set; the text gets shorter, so the header
    // moves, and every other field stays whole.
    bytes out = updated(v3, 0x01);
    dosattrib_value v;
    ASSERT_TRUE(parse_dosattrib(out.data(), out.size(), &v));
    EXPECT_EQ(v.attrib, 0x01u);
    EXPECT_EQ(v.version, 3);
    EXPECT_EQ(out.size(), v3.size() - 4);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 8), (bytes{'0', 'x', '1', 0, 3, 0, 3, 0}));
    EXPECT_EQ(bytes(out.end() - 36, out.end()), bytes(fields.end() - 36, fields.end()));
    // Writing the same bits again gives the same bytes.
    EXPECT_EQ(updated(out, 0x01), out);
}
