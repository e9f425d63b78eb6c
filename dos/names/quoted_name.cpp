/*
 * Turns a name or path into text fit for a terminal line. Both entry points step through the
 * string by UTF-8 characters and test each with the same check. quoted_name surveys the whole name
 * before it picks a form; shown_path hands over to it at the first unprintable character.
 */
#include "quoted_name.h"

#include <string.h>

#include "utf8_chars.h"

// Bytes a shell reads as more than themselves; '#' and '~' only first.
static bool is_shell_special(char c)
{
    return strchr(" !\"$&'()*;<=>?[\\^`|", c) != nullptr;
}

// A character that must not reach a terminal as it is: a C0 or C1 control,
// DEL, or a byte that begins no UTF-8 character.
static bool is_unprintable(const char *at, size_t length)
{
    unsigned char lead = static_cast<unsigned char>(*at);
    // A length of 1 with the top bit set means a byte that begins no well-formed sequence, so one
    // comparison covers it and DEL.
    if (length == 1)
        return lead < 0x20 || lead >= 0x7F;
    uint32_t point = utf8_code_point(at, length);
    return point >= 0x80 && point <= 0x9F;
}

static void append_escape(unsigned char c, std::string *out)
{
    // Three octal digits cover every other byte: 0x1B gives 0, 3, 3, so \033.
    static const char letters[] = "abtnvfr";  // 0x07 to 0x0D
    if (c >= 0x07 && c <= 0x0D) {
        *out += '\\';
        *out += letters[c - 0x07];
        return;
    }
    *out += '\\';
    *out += static_cast<char>('0' + (c >> 6));
    *out += static_cast<char>('0' + ((c >> 3) & 7));
    *out += static_cast<char>('0' + (c & 7));
}

std::string shown_path(const char *path)
{
    for (const char *at = path; *at != '\0';) {
        size_t length = utf8_char_length(at);
        if (is_unprintable(at, length))
            return quoted_name(path);
        at += length;
    }
    return path;
}

std::string quoted_name(const char *name)
{
    // An empty name skips both loops below and comes out as ''.
    bool quote = name[0] == '\0' || name[0] == '#' || name[0] == '~';
    bool unprintable = false, double_quotes_fit = true, single_quote = false;
    for (const char *at = name; *at != '\0';) {
        size_t length = utf8_char_length(at);
        if (is_unprintable(at, length))
            unprintable = true;
        else if (length == 1 && is_shell_special(*at))
            quote = true;
        single_quote = single_quote || *at == '\'';
        // These characters keep a meaning inside double quotes, so one of them forces the
        // single-quoted form.
        double_quotes_fit = double_quotes_fit && strchr("\"$`\\!", *at) == nullptr;
        at += length;
    }
    if (!quote && !unprintable)
        return name;
    if (single_quote && !unprintable && double_quotes_fit)
        return std::string("\"") + name + "\"";

    std::string out = "'";
    for (const char *at = name; *at != '\0';) {
        size_t length = utf8_char_length(at);
        if (!is_unprintable(at, length)) {
            // Closes the quotes, adds an escaped quote and opens them again.
            if (*at == '\'')
                out += "'\\''";
            else
                out.append(at, length);
            at += length;
            continue;
        }
        // A run of such characters, in one $'...' between the quotes.
        out += "'$'";
        while (*at != '\0' && is_unprintable(at, length = utf8_char_length(at))) {
            for (size_t i = 0; i < length; i++)
                append_escape(static_cast<unsigned char>(at[i]), &out);
            at += length;
        }
        out += '\'';
        // Leaves out an empty '' at the end: "a", newline gives 'a'$'\n', and a "b" after it adds
        // 'b'.
        if (*at == '\0')
            return out;
        out += '\'';
    }
    return out + "'";
}
