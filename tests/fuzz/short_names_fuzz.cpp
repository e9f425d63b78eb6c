// The 8.3 alias generator on any directory of host names: every name gets a
// valid 8.3 name in upper case, unique in its directory; a valid 8.3 name
// keeps its own when no name before it in byte order has taken it; and an
// alias has the smallest number free: every smaller one of its width, on the
// same base and extension, is some entry's name. The name a search hands out
// of any text is its start: at most 12 whole characters, none of them blank,
// and nothing written past its NUL. Every name is the one the plain rule
// below gives, for names in any order and names given twice.
#include <stdlib.h>
#include <string.h>

#include <set>

#include "fuzz_input.h"
#include "short_names.h"
#include "utf8_chars.h"

// An alias is BASE~N or BASE~N.EXT; an extension may hold a "~" of its own.
static bool smaller_numbers_taken(const char *alias, const std::set<std::string> &given_names)
{
    const char *dot = strchr(alias, '.');
    std::string stem(alias, dot ? dot : alias + strlen(alias));
    size_t tilde_at = stem.rfind('~');
    if (tilde_at == std::string::npos)
        return false;
    const char *tilde = alias + tilde_at;
    std::string digits = stem.substr(tilde_at + 1);
    if (digits.empty() || digits.size() > 7 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;  // every alias ends its base in ~N
    unsigned long number = strtoul(digits.c_str(), nullptr, 10);
    unsigned long smallest = 1;
    for (size_t i = 1; i < digits.size(); i++)
        smallest *= 10;
    std::string base(alias, tilde), ext = dot ? std::string(dot) : std::string();
    for (unsigned long m = smallest; m < number; m++)
        if (!given_names.count(base + "~" + std::to_string(m) + ext))
            return false;
    return true;
}

// The naming rule in its plainest form, one set of every name given out and
// every number tried in turn.
static std::string reference_alias_part(const std::string &from, size_t limit)
{
    std::string out;
    // A well-formed sequence is one character, any other byte one of its own.
    for (size_t i = 0; i < from.size() && out.size() < limit;
         i += utf8_char_length(from.c_str() + i)) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        if (c == ' ' || c == '.')
            continue;
        std::string one(1, static_cast<char>(c));
        out += is_valid_short_name(one.c_str(), 1) ? upper(one) : "_";
    }
    return out;
}

static std::vector<std::string> reference_names(const std::vector<std::string> &names)
{
    std::set<std::string> taken;
    std::vector<std::string> out(names.size());
    std::vector<bool> needs_alias(names.size(), true);
    for (size_t i = 0; i < names.size(); i++) {
        if (is_valid_short_name(names[i].data(), names[i].size()) &&
            taken.insert(upper(names[i])).second) {
            out[i] = upper(names[i]);
            needs_alias[i] = false;
        }
    }
    for (size_t i = 0; i < names.size(); i++) {
        if (!needs_alias[i])
            continue;
        std::string name = names[i].substr(names[i].find_first_not_of('.') == std::string::npos
                                               ? names[i].size()
                                               : names[i].find_first_not_of('.'));
        size_t last_dot = name.rfind('.');
        std::string base = reference_alias_part(name.substr(0, last_dot), 8);
        std::string ext =
            last_dot == std::string::npos ? "" : reference_alias_part(name.substr(last_dot + 1), 3);
        if (base.empty())
            base = "_";
        unsigned long first = 1;
        for (unsigned width = 1; width <= 7 && out[i].empty(); width++, first *= 10) {
            for (unsigned long n = first; n < first * 10; n++) {
                std::string alias = base.substr(0, 7 - width) + "~" + std::to_string(n) +
                                    (ext.empty() ? "" : "." + ext);
                if (taken.insert(alias).second) {
                    out[i] = alias;
                    break;
                }
            }
        }
    }
    return out;
}

// Names as the caller gives them, each with 13 bytes for its 8.3 name; false
// when a name is not the reference's or a byte past the last one was written.
static bool named_as_reference(const std::vector<std::string> &names)
{
    std::vector<const char *> pointers;
    for (const std::string &n : names)
        pointers.push_back(n.c_str());
    std::vector<char> out((names.size() + 1) * 13, 0x5A);
    char (*short_names)[13] = reinterpret_cast<char (*)[13]>(out.data());
    assign_short_names(pointers.data(), names.size(), short_names);
    std::vector<std::string> expected = reference_names(names);
    for (size_t i = 0; i < names.size(); i++)
        if (strnlen(short_names[i], 13) == 13 || expected[i] != short_names[i])
            return false;
    for (size_t k = 0; k < 13; k++)
        if (short_names[names.size()][k] != 0x5A)
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A directory holds each name once, without "/" or NUL, and never "." or "..".
    std::set<std::string> unique;
    for (const std::string &piece : split_at(data, size, '/')) {
        std::string name = piece.substr(0, piece.find('\0'));
        if (!name.empty() && name != "." && name != "..")
            unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    std::vector<const char *> pointers;
    for (const std::string &n : names)
        pointers.push_back(n.c_str());

    char (*short_names)[13] = new char[names.size() + 1][13];
    memset(short_names, 0x5A, (names.size() + 1) * 13);
    assign_short_names(pointers.data(), names.size(), short_names);
    for (char b : short_names[names.size()])
        if (b != 0x5A)
            abort();  // wrote past the last name

    std::set<std::string> given_names(&short_names[0], &short_names[0] + names.size());
    std::set<std::string> given, kept;
    for (size_t i = 0; i < names.size(); i++) {
        const char *s = short_names[i];
        size_t length = strnlen(s, 13);
        if (length == 0 || length > 12 || !is_valid_short_name(s, length) || upper(s) != s)
            abort();
        if (!given.insert(s).second)
            abort();  // two entries with one 8.3 name
        const std::string &name = names[i];
        bool own_name = is_valid_short_name(name.data(), name.size()) && upper(name) == s;
        if (is_valid_short_name(name.data(), name.size()) && kept.insert(upper(name)).second &&
            !own_name)
            abort();
        if (!own_name && !smaller_numbers_taken(s, given_names))
            abort();
    }
    delete[] short_names;

    // The same names in the order they came, twins kept: a listing the caller
    // did not sort, or one with names a host gave twice.
    std::vector<std::string> as_given;
    for (const std::string &piece : split_at(data, size, '/'))
        if (!piece.empty() && piece.find('\0') == std::string::npos)
            as_given.push_back(piece);
    if (!named_as_reference(names) || !named_as_reference(as_given))
        abort();

    for (const std::string &name : names) {
        char found[short_name_size + 1];
        memset(found, 0x5A, sizeof found);
        std::string text = name.substr(0, short_name_size - 1);
        copy_found_name(text.c_str(), found);
        size_t length = strnlen(found, sizeof found);
        if (length == sizeof found || text.compare(0, length, found) != 0 ||
            utf8_char_count(found) > 12 || strchr(found, ' ') != nullptr)
            abort();
        // It stops at the text's end, at a blank or after a 12th character,
        // and never inside a character.
        size_t at = 0;
        while (at < length)
            at += utf8_char_length(text.c_str() + at);
        if (at != length ||
            (length < text.size() && text[length] != ' ' && utf8_char_count(found) != 12))
            abort();
        for (size_t i = length + 1; i < sizeof found; i++)
            if (found[i] != 0x5A)
                abort();
    }
    return 0;
}
