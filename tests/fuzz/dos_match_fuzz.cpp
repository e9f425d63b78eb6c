// The DOS template matcher on any pattern component and any names: the
// template holds no lower-case letter and no byte that ends a component, "*.*"
// matches every name, and for 8.3 names without wildcards a name's template
// matches exactly the names equal to it apart from letter case.
#include <stdlib.h>
#include <string.h>

#include "dos_match.h"
#include "fuzz_input.h"
#include "short_names.h"
#include "utf8_chars.h"

// A heap copy of exactly the text's size, so that a read past its NUL shows.
static char *exact_copy(const std::string &text)
{
    char *copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces = split_at(data, size, 0);
    char *component = exact_copy(pieces[0]);
    name_template pattern;
    bool made = make_name_template(component, &pattern);
    if (made != !pieces[0].empty())
        abort();
    bool dots = pieces[0] == "." || pieces[0] == "..";
    if (made) {
        for (uint32_t c : pattern.cells) {
            // A cell beyond one byte is a whole UTF-8 character.
            if (c > 0xFF) {
                char bytes[5] = {};
                int n = 0;
                for (int shift = 24; shift >= 0; shift -= 8)
                    if ((c >> shift) != 0)
                        bytes[n++] = static_cast<char>((c >> shift) & 0xFF);
                if (utf8_char_length(bytes) != static_cast<size_t>(n) || n < 2)
                    abort();
                continue;
            }
            if ((c >= 'a' && c <= 'z') || c < 0x20 ||
                strchr("\"/\\[]:<|>+=;,*", static_cast<int>(c)) ||
                (c == '.' && !dots))
                abort();
        }
    }
    delete[] component;

    name_template all;
    make_name_template("*.*", &all);
    for (size_t i = 1; i < pieces.size(); i++) {
        const std::string &name = pieces[i];
        if (name.size() > 12 || !is_valid_short_name(name.data(), name.size()))
            continue;
        char *short_name = exact_copy(upper(name));
        name_template form;
        short_name_form(short_name, &form);
        if (!template_matches(all, form))
            abort();
        if (made && !dots && pieces[0].size() <= 12 &&
            is_valid_short_name(pieces[0].data(), pieces[0].size()) &&
            template_matches(pattern, form) != (upper(pieces[0]) == upper(name)))
            abort();
        delete[] short_name;
    }
    return 0;
}
