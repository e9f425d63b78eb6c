#include "short_names.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "ascii_case.h"
#include "utf8_chars.h"

// The bytes an 8.3 name may hold besides letters and digits.
static constexpr bool short_name_byte_table(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    for (const char *p = "`!#$%&'()-@^_{}~"; *p != '\0'; p++)
        if (c == static_cast<unsigned char>(*p))
            return true;
    return false;
}

struct short_name_bytes {
    bool allowed[256];
    constexpr short_name_bytes() : allowed()
    {
        for (unsigned c = 0; c < 256; c++)
            allowed[c] = short_name_byte_table(static_cast<unsigned char>(c));
    }
};
static constexpr short_name_bytes short_name_bytes_table;

static bool is_short_name_byte(unsigned char c) { return short_name_bytes_table.allowed[c]; }

bool is_valid_short_name(const char *name, size_t length)
{
    size_t base = 0, ext = 0;
    bool dot = false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (dot || i == 0)
                return false;
            dot = true;
        } else if (!is_short_name_byte(c)) {
            return false;
        } else if (dot) {
            ext++;
        } else {
            base++;
        }
    }
    return base >= 1 && base <= 8 && ext <= 3 && !(dot && ext == 0);
}

// Every 8.3 name this file writes fills its 13 bytes, NULs after the name, so
// that two names compare and hash as two pairs of words.
static constexpr size_t name_bytes = 13;

static uint64_t hash_name(const char *name)
{
    uint64_t low, high;
    memcpy(&low, name, 8);
    memcpy(&high, name + name_bytes - 8, 8);
    uint64_t h = (low ^ (high << 29 | high >> 35)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 31;
    h = (h ^ high) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 29);
}

// The 8.3 names given out that a name may meet, as an open-addressing set of
// indices into the caller's list; beside each index a tag of its name's hash,
// so that a probe reads another entry's name only when the tags agree.
class name_set {
public:
    name_set(const short_name_list &list, size_t count) : list_(list)
    {
        size_t capacity = 16;
        while (capacity < count + count / 3)
            capacity *= 2;
        slots_.assign(capacity, empty);
    }

    bool contains(const char *name) const { return slots_[find_slot(name, hash_name(name))] != empty; }

    // Adds the entry at `index` unless its name is there; false when it is.
    bool insert(uint32_t index)
    {
        const char *name = short_name(index);
        uint64_t h = hash_name(name);
        size_t slot = find_slot(name, h);
        if (slots_[slot] != empty)
            return false;
        slots_[slot] = (h & tag_mask) | (uint64_t{index} + 1);
        return true;
    }

private:
    static constexpr uint64_t empty = 0;
    static constexpr uint64_t tag_mask = 0xFFFFFFFF00000000ULL;

    const char *short_name(uint32_t index) const { return list_.short_name(list_.context, index); }

    size_t find_slot(const char *name, uint64_t h) const
    {
        size_t mask = slots_.size() - 1;
        size_t slot = static_cast<size_t>(h) & mask;
        uint64_t tag = h & tag_mask;
        for (;; slot = (slot + 1) & mask) {
            uint64_t held = slots_[slot];
            if (held == empty)
                return slot;
            if ((held & tag_mask) == tag &&
                memcmp(short_name(static_cast<uint32_t>(held - 1)), name, name_bytes) == 0)
                return slot;
        }
    }

    const short_name_list &list_;
    std::vector<uint64_t> slots_;
};

// Base and extension of an alias, cleaned: leading dots dropped, extension
// after the last dot, blanks and other dots dropped, letters upper-cased,
// every other byte outside the 8.3 set (a whole UTF-8 sequence once) as '_'.
static size_t clean_part(const char *from, const char *to, char *out, size_t limit)
{
    size_t length = 0;
    for (const char *p = from; p < to && length < limit; p += utf8_char_length(p)) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '.')
            continue;
        out[length++] = is_short_name_byte(c) ? ascii_upper(static_cast<char>(c)) : '_';
    }
    return length;
}

// Writes the parts of `name`'s alias as "BASE" or "BASE.EXT" in the 13 bytes
// at `out`, where its alias goes later; neither part holds a dot. A valid 8.3
// name's parts are the name itself in upper case.
static void write_alias_parts(const char *name, char *out)
{
    while (*name == '.')
        name++;
    const char *end = name + strlen(name);
    const char *last_dot = strrchr(name, '.');
    size_t length = clean_part(name, last_dot ? last_dot : end, out, 8);
    if (length == 0)
        out[length++] = '_';
    if (last_dot) {
        size_t ext_length = clean_part(last_dot + 1, end, out + length + 1, 3);
        if (ext_length != 0) {
            out[length] = '.';
            length += 1 + ext_length;
        }
    }
    memset(out + length, 0, name_bytes - length);
}

struct alias_parts {
    char base[9];
    char ext[4];
    size_t base_length, ext_length;
};

static alias_parts read_alias_parts(const char *written)
{
    alias_parts parts{};
    const char *dot = strchr(written, '.');
    parts.base_length = dot ? static_cast<size_t>(dot - written) : strlen(written);
    memcpy(parts.base, written, parts.base_length);
    if (dot) {
        parts.ext_length = strlen(dot + 1);
        memcpy(parts.ext, dot + 1, parts.ext_length);
    }
    return parts;
}

static void make_alias(char *out, const alias_parts &parts, size_t base_length, uint32_t n)
{
    size_t len = 0;
    for (size_t i = 0; i < base_length && i < parts.base_length; i++)
        out[len++] = parts.base[i];
    char digits[12];
    int digit_len = 0;
    for (uint32_t v = n; v != 0; v /= 10)
        digits[digit_len++] = static_cast<char>('0' + v % 10);
    out[len++] = '~';
    while (digit_len > 0)
        out[len++] = digits[--digit_len];
    if (parts.ext_length != 0) {
        out[len++] = '.';
        for (size_t i = 0; i < parts.ext_length; i++)
            out[len++] = parts.ext[i];
    }
    memset(out + len, 0, name_bytes - len);
}

// A base as cut for a number of one width, its extension and that width, in
// two words: seven bytes of base, three of extension, one of width, NULs
// between; neither part holds a NUL, so no two keys share their words.
struct alias_key {
    uint64_t low, high;
    bool operator==(const alias_key &other) const { return low == other.low && high == other.high; }
};

static alias_key key_of(const alias_parts &parts, size_t base_length, unsigned width)
{
    char bytes[16] = {};
    memcpy(bytes, parts.base, base_length < parts.base_length ? base_length : parts.base_length);
    memcpy(bytes + 7, parts.ext, parts.ext_length);
    bytes[10] = static_cast<char>(width);
    alias_key key;
    memcpy(&key.low, bytes, 8);
    memcpy(&key.high, bytes + 8, 8);
    return key;
}

// What is known of a key that needed a few tries: the next number to try
// and, for a key of a one-digit width, the first width whose numbers for the
// base and extension may not all be taken (a width once full stays full).
struct key_state {
    uint32_t next;
    uint32_t open_width;
};

// The keys that needed a few tries: an open-addressing map that grows, a key
// of two zero words for a free slot.
class number_memo {
public:
    number_memo() : slots_(64) {}

    key_state *find(const alias_key &key)
    {
        slot &s = slots_[find_slot(key)];
        return s.key.low != 0 || s.key.high != 0 ? &s.state : nullptr;
    }

    void insert(const alias_key &key, uint32_t next)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        slot &s = slots_[find_slot(key)];
        s.key = key;
        s.state = {next, 1};
        used_++;
    }

private:
    struct slot {
        alias_key key{0, 0};
        key_state state{0, 1};
    };

    size_t find_slot(const alias_key &key) const
    {
        size_t mask = slots_.size() - 1;
        uint64_t h = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xC2B2AE3D27D4EB4FULL;
        size_t at = static_cast<size_t>(h ^ (h >> 32)) & mask;
        while ((slots_[at].key.low != 0 || slots_[at].key.high != 0) && !(slots_[at].key == key))
            at = (at + 1) & mask;
        return at;
    }

    void grow()
    {
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const slot &s : old)
            if (s.key.low != 0 || s.key.high != 0)
                slots_[find_slot(s.key)] = s;
    }

    std::vector<slot> slots_;
    size_t used_ = 0;
};

static constexpr uint32_t remember_after = 4;

// The sets a try looks in: `given` holds the aliases of the keys not
// remembered and the valid names with a '~', `with_tilde` those names alone.
// A remembered key's aliases all lie below its next number, so a try on a
// remembered key can only meet a valid name.
struct taken_names {
    name_set given;
    name_set with_tilde;
};

// Writes the alias with the smallest free number into `out`; false only when
// every number up to seven digits is taken. `*remembered` tells whether its
// key is remembered now, so that the alias need not go into `given`.
static bool give_alias(char *out, const alias_parts &parts, number_memo &next_number,
                       const taken_names &taken, bool *remembered)
{
    char alias[name_bytes];
    alias_key one_digit = key_of(parts, 6, 1);
    key_state *one_digit_state = next_number.find(one_digit);
    unsigned width = one_digit_state ? one_digit_state->open_width : 1;
    uint32_t limit = 10;
    for (unsigned w = 1; w < width; w++)
        limit *= 10;
    for (; width <= 7; width++, limit *= 10) {
        size_t base_length = 7 - width;
        alias_key key = width == 1 ? one_digit : key_of(parts, base_length, width);
        key_state *known = width == 1 ? one_digit_state : next_number.find(key);
        const name_set &may_hold = known ? taken.with_tilde : taken.given;
        uint32_t first = known ? known->next : limit / 10;
        uint32_t n = first;
        bool given = false;
        while (n < limit && !given) {
            make_alias(alias, parts, base_length, n);
            n++;
            given = !may_hold.contains(alias);
        }
        if (given && one_digit_state)
            one_digit_state->open_width = width;
        // Only a base that needed a few tries is worth remembering: a
        // forgotten one costs at most that many tries again.
        *remembered = true;
        if (known)
            known->next = n;
        else if (n - first >= remember_after)
            next_number.insert(key, n);
        else
            *remembered = false;
        if (one_digit_state && !known)
            one_digit_state = next_number.find(one_digit);  // the map may have grown
        if (given) {
            memcpy(out, alias, name_bytes);
            return true;
        }
    }
    return false;
}

void assign_short_names(const short_name_list &list)
{
    size_t count = list.count;
    auto short_name = [&list](size_t i) { return list.short_name(list.context, i); };
    // First each entry's own name in upper case where it is a valid 8.3 name,
    // else the parts of its alias: the host names are read once, here. Names
    // in byte order lie anywhere in memory: each is fetched a few entries
    // ahead, so that the reads overlap.
    constexpr size_t read_ahead = 16;
    std::vector<bool> needs_alias(count, true);
    size_t valid_count = 0;
    for (size_t i = 0; i < count; i++) {
        if (i + read_ahead < count)
            __builtin_prefetch(list.host_name(list.context, i + read_ahead));
        const char *name = list.host_name(list.context, i);
        char *out = short_name(i);
        size_t length = strlen(name);
        if (!is_valid_short_name(name, length)) {
            write_alias_parts(name, out);
            continue;
        }
        for (size_t k = 0; k < length; k++)
            out[k] = ascii_upper(name[k]);
        memset(out + length, 0, name_bytes - length);
        needs_alias[i] = false;
        valid_count++;
    }

    // Valid names keep their own in byte order; one taken before keeps its
    // name in upper case, which is the parts of its alias. Only a name with a
    // '~' can meet an alias, so only those are kept for the aliases.
    size_t aliases = count - valid_count;
    std::vector<uint32_t> with_tilde;
    {
        name_set kept(list, valid_count);
        for (size_t i = 0; i < count; i++) {
            if (needs_alias[i])
                continue;
            if (!kept.insert(static_cast<uint32_t>(i))) {
                needs_alias[i] = true;
                aliases++;
            } else if (memchr(short_name(i), '~', name_bytes) != nullptr) {
                with_tilde.push_back(static_cast<uint32_t>(i));
            }
        }
    }

    taken_names taken{name_set(list, with_tilde.size() + aliases),
                      name_set(list, with_tilde.size())};
    for (uint32_t i : with_tilde) {
        taken.given.insert(i);
        taken.with_tilde.insert(i);
    }
    with_tilde = std::vector<uint32_t>();

    // The next number to try for each base as cut for a number of a given
    // width: every number below it is taken, so each try either names an
    // entry or steps past a name that is already given out.
    number_memo next_number;
    const size_t told_every = 1024;
    for (size_t i = 0; i < count; i++) {
        if (list.names_given != nullptr && i % told_every == 0)
            list.names_given(list.context, i);
        if (!needs_alias[i])
            continue;
        char *out = short_name(i);
        alias_parts parts = read_alias_parts(out);
        bool remembered;
        if (!give_alias(out, parts, next_number, taken, &remembered))
            memset(out, 0, name_bytes);
        else if (!remembered)
            taken.given.insert(static_cast<uint32_t>(i));
    }
    if (list.names_given != nullptr)
        list.names_given(list.context, count);
}

struct name_arrays {
    const char *const *names;
    char (*short_out)[13];
};

void assign_short_names(const char *const *names, size_t count, char (*short_out)[13])
{
    name_arrays arrays{names, short_out};
    short_name_list list{
        &arrays, count,
        [](const void *c, size_t i) { return static_cast<const name_arrays *>(c)->names[i]; },
        [](const void *c, size_t i) { return static_cast<const name_arrays *>(c)->short_out[i]; }};
    assign_short_names(list);
}

void copy_found_name(const char *short_name, char *name_out)
{
    size_t at = 0;
    for (unsigned chars = 0; chars < 12 && short_name[at] != '\0' && short_name[at] != ' ';
         chars++) {
        size_t length = utf8_char_length(short_name + at);
        memcpy(name_out + at, short_name + at, length);
        at += length;
    }
    name_out[at] = '\0';
}
