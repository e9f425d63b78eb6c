// The 8.3 alias generator on any directory of host names: every name gets a
// valid 8.3 name in upper case, unique in its directory, and a valid 8.3 name
// keeps its own when no name before it in byte order has taken it.
#include <stdlib.h>
#include <string.h>

#include <set>

#include "fuzz_input.h"
#include "short_names.h"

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

    std::set<std::string> given, kept;
    for (size_t i = 0; i < names.size(); i++) {
        const char *s = short_names[i];
        size_t length = strnlen(s, 13);
        if (length == 0 || length > 12 || !is_valid_short_name(s, length) || upper(s) != s)
            abort();
        if (!given.insert(s).second)
            abort();  // two entries with one 8.3 name
        const std::string &name = names[i];
        if (is_valid_short_name(name.data(), name.size()) && kept.insert(upper(name)).second &&
            upper(name) != s)
            abort();
    }
    delete[] short_names;
    return 0;
}
