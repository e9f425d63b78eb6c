#include "short_names.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "ascii_case.h"
#include "utf8_chars.h"

static bool is_short_name_byte(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && strchr("`!#$%&'()-@^_{}~", c) != nullptr;
}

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

// The 8.3 names given out so far, as an open-addressing set of indices into
// the caller's list.
class name_set {
public:
    name_set(const short_name_list &list, size_t capacity_hint) : list_(list)
    {
        size_t capacity = 16;
        while (capacity < capacity_hint * 2)
            capacity *= 2;
        slots_.assign(capacity, empty);
    }

    bool contains(const char *name) const { return slots_[find_slot(name)] != empty; }

    void insert(uint32_t index) { slots_[find_slot(short_name(index))] = index; }

private:
    static constexpr uint32_t empty = 0xFFFFFFFF;

    static size_t hash(const char *name)
    {
        size_t h = 14695981039346656037ULL;
        for (; *name != '\0'; name++)
            h = (h ^ static_cast<unsigned char>(*name)) * 1099511628211ULL;
        return h;
    }

    const char *short_name(uint32_t index) const { return list_.short_name(list_.context, index); }

    size_t find_slot(const char *name) const
    {
        size_t mask = slots_.size() - 1;
        size_t slot = hash(name) & mask;
        while (slots_[slot] != empty && strcmp(short_name(slots_[slot]), name) != 0)
            slot = (slot + 1) & mask;
        return slot;
    }

    const short_name_list &list_;
    std::vector<uint32_t> slots_;
};

// Base and extension of an alias, cleaned: leading dots dropped, extension
// after the last dot, blanks and other dots dropped, letters upper-cased,
// every other byte outside the 8.3 set (a whole UTF-8 sequence once) as '_'.
static void clean_part(const char *from, const char *to, std::string &out, size_t limit)
{
    bool in_sequence = false;
    for (const char *p = from; p < to && out.size() < limit; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80 && c <= 0xBF && in_sequence)
            continue;
        in_sequence = c >= 0x80;
        if (c == ' ' || c == '.')
            continue;
        out += is_short_name_byte(c) ? ascii_upper(static_cast<char>(c)) : '_';
    }
}

static void split_alias_parts(const char *name, std::string &base, std::string &ext)
{
    while (*name == '.')
        name++;
    const char *end = name + strlen(name);
    const char *last_dot = strrchr(name, '.');
    clean_part(name, last_dot ? last_dot : end, base, 8);
    if (last_dot)
        clean_part(last_dot + 1, end, ext, 3);
    if (base.empty())
        base = "_";
}

static void make_alias(char *out, const std::string &base, size_t base_length, uint32_t n,
                       const std::string &ext)
{
    size_t len = 0;
    for (size_t i = 0; i < base_length && i < base.size(); i++)
        out[len++] = base[i];
    char digits[12];
    int digit_len = 0;
    for (uint32_t v = n; v != 0; v /= 10)
        digits[digit_len++] = static_cast<char>('0' + v % 10);
    out[len++] = '~';
    while (digit_len > 0)
        out[len++] = digits[--digit_len];
    if (!ext.empty()) {
        out[len++] = '.';
        for (char c : ext)
            out[len++] = c;
    }
    out[len] = '\0';
}

static constexpr uint32_t remember_after = 4;

// Writes the alias with the smallest free number into `out`; false only when
// every number up to seven digits is taken.
static bool give_alias(char *out, const std::string &base, const std::string &ext,
                       std::unordered_map<std::string, uint32_t> &next_number,
                       const name_set &taken)
{
    std::string key;
    uint32_t limit = 10;
    for (unsigned width = 1; width <= 7; width++, limit *= 10) {
        size_t base_length = 7 - width;
        // Neither part holds a dot, so "AB" + "1X" and "AB1" + "X" stay apart.
        key.assign(base, 0, base_length);
        key += '.';
        key += ext;
        key += static_cast<char>('0' + width);
        auto known = next_number.find(key);
        uint32_t first = known != next_number.end() ? known->second : limit / 10;
        uint32_t n = first;
        bool given = false;
        while (n < limit && !given) {
            make_alias(out, base, base_length, n, ext);
            n++;
            given = !taken.contains(out);
        }
        // Only a base that needed a few tries is worth remembering: a
        // forgotten one costs at most that many tries again.
        if (known != next_number.end())
            known->second = n;
        else if (n - first >= remember_after)
            next_number.emplace(key, n);
        if (given)
            return true;
    }
    return false;
}

void assign_short_names(const short_name_list &list)
{
    size_t count = list.count;
    name_set taken(list, count);
    std::vector<bool> needs_alias(count, true);

    for (size_t i = 0; i < count; i++) {
        const char *name = list.host_name(list.context, i);
        char *out = list.short_name(list.context, i);
        size_t length = strlen(name);
        out[0] = '\0';
        if (!is_valid_short_name(name, length))
            continue;
        for (size_t k = 0; k <= length; k++)
            out[k] = ascii_upper(name[k]);
        if (taken.contains(out))
            continue;
        taken.insert(static_cast<uint32_t>(i));
        needs_alias[i] = false;
    }

    // The next number to try for each base as cut for a number of a given
    // width: every number below it is taken, so each try either names an
    // entry or steps past a name that is already given out.
    std::unordered_map<std::string, uint32_t> next_number;
    std::string base, ext;
    const size_t told_every = 1024;
    for (size_t i = 0; i < count; i++) {
        if (list.names_given != nullptr && i % told_every == 0)
            list.names_given(list.context, i);
        if (!needs_alias[i])
            continue;
        base.clear();
        ext.clear();
        split_alias_parts(list.host_name(list.context, i), base, ext);
        char *out = list.short_name(list.context, i);
        if (!give_alias(out, base, ext, next_number, taken))
            out[0] = '\0';
        else
            taken.insert(static_cast<uint32_t>(i));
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
