// quoted_name on any host name: the text holds no control byte, no DEL and
// no C1 control, and read back as a shell reads one word it is the name.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "quoted_name.h"

// One shell word of the forms quoted_name writes: bare text, '...', "..."
// and $'...' with C escapes and three-digit octal ones.
static std::string shell_word(const std::string &word)
{
    std::string out;
    for (size_t i = 0; i < word.size();) {
        if (word.compare(i, 2, "$'") == 0) {
            for (i += 2; i < word.size() && word[i] != '\''; i++) {
                if (word[i] != '\\' || i + 1 >= word.size())
                    abort();
                char c = word[++i];
                const char *letters = "abtnvfr";
                if (const char *l = strchr(letters, c); l != nullptr && c != '\0') {
                    out += static_cast<char>(0x07 + (l - letters));
                } else if (c >= '0' && c <= '3' && i + 2 < word.size()) {
                    out += static_cast<char>((c - '0') << 6 | (word[i + 1] - '0') << 3 |
                                             (word[i + 2] - '0'));
                    i += 2;
                } else {
                    abort();
                }
            }
            i++;
        } else if (word[i] == '\'') {
            size_t end = word.find('\'', i + 1);
            if (end == std::string::npos)
                abort();
            out.append(word, i + 1, end - i - 1);
            i = end + 1;
        } else if (word[i] == '"') {
            size_t end = word.find('"', i + 1);
            if (end == std::string::npos)
                abort();
            out.append(word, i + 1, end - i - 1);
            i = end + 1;
        } else if (word[i] == '\\' && i + 1 < word.size()) {
            out += word[i + 1];
            i += 2;
        } else {
            out += word[i++];
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name(reinterpret_cast<const char *>(data),
                     strnlen(reinterpret_cast<const char *>(data), size));
    std::string quoted = quoted_name(name.c_str());
    for (size_t i = 0; i < quoted.size(); i++) {
        unsigned char c = static_cast<unsigned char>(quoted[i]);
        unsigned char next = i + 1 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F))
            abort();
    }
    if (shell_word(quoted) != name)
        abort();
    return 0;
}
