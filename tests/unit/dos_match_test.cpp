// DOS templates and their matching.
#include <gtest/gtest.h>

#include <string>

#include "dos_match.h"
#include "host_pattern.h"
#include "quoted_name.h"
#include "typed_name.h"

// The template's cells as text, each character's bytes in order.
static std::string template_of(const char *component)
{
    name_template t;
    if (!make_name_template(component, &t))
        return "(none)";
    std::string text;
    for (uint32_t cell : t.cells) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            if ((cell >> shift) != 0 || shift == 0)
                text += static_cast<char>((cell >> shift) & 0xFF);
        }
    }
    return text;
}

TEST(NameTemplate, BuiltAsDosBuildsIt)
{
    struct {
        const char *component;
        const char *bytes;
    } cases[] = {
        {"*.*", "???????????"},        {"*", "????????   "},          {"foo.txt", "FOO     TXT"},
        {"A*B.T*X", "A???????T??"},     {"LONGFILENAME.TEXT", "LONGFILETEX"},
        {"?.?", "?       ?  "},         {"a b.c", "A B     C  "},         {".", ".          "},
        {"..", "..         "},          {"x.", "X          "},          {".txt", "        TXT"},
        {"a.b.c", "A       B  "},       {"ab+cd", "AB         "},        {"", "(none)"},
        // Where names are UTF-8 a field holds characters: a character of two,
        // three or four bytes takes one place, and only ASCII letters change.
        {"caf\xC3\xa9.txt", "CAF\xC3\xA9    TXT"},
        {"\xD0\xB4\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82.txt",
         "\xD0\xB4\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82TXT"},
        {"\xE5\x92\x96\xE5\x95\xA1*.\xE2\x94\x80", "\xE5\x92\x96\xE5\x95\xA1??????\xE2\x94\x80  "},
        {"\xF0\x9F\x98\x80.a", "\xF0\x9F\x98\x80       A  "},
        // A byte that begins no character is one of its own.
        {"\xC3\xC3.\xA9", "\xC3\xC3      \xA9  "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(template_of(c.component), c.bytes) << c.component;
}

static bool matches(const char *pattern, const char *short_name)
{
    name_template p, n;
    make_name_template(pattern, &p);
    short_name_form(short_name, &n);
    return template_matches(p, n);
}

TEST(NameTemplate, Matching)
{
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},        {"*.*", "A.TXT", true},       {"*.*", "..", true},
        {"*", "README", true},          {"*", "A.TXT", false},        {"*", ".", true},
        {"FOO?.TXT", "FOO.TXT", true},  {"FOO?.TXT", "FOOD.TXT", true},
        {"FOO?.TXT", "FOODS.TXT", false}, {"readme", "README", true}, {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
        {"*.T", "A.TXT", false},         {".", "..", false},          {"..", "..", true},
        {"LONGFI~1.*", "LONGFI~1.TXT", true}, {"*.", "README", true}, {"*.", "A.B", false},
        // '?' is one whole character; letters beyond ASCII match as typed.
        {"h?.txt", "H\xC3\xA9.TXT", true},     {"h??.txt", "H\xC3\xA9.TXT", true},
        {"h\xC3\xA9.txt", "H\xC3\xA9.TXT", true}, {"H\xC3\x89.TXT", "H\xC3\xA9.TXT", false},
        {"?.txt", "\xE2\x96\x91.TXT", true},   {"??.txt", "\xE2\x96\x91\xE2\x96\x92.TXT", true},
        {"?.txt", "\xE2\x96\x91\xE2\x96\x92.TXT", false},
        {"\xC3?.txt", "\xC3\xA9.TXT", false},  {"*.\xC3\xA9", "A.\xC3\xA9", true},
        {"????????.???", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.\xC3\x9F\xC3\x9F\xC3\x9F", true},
        {"???????.???", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.\xC3\x9F", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Which typed last components are long names, matched against host names
// as typed, and which keep DOS's rule.
TEST(TypedName, LongOnlyWhereNoWildcardAndNo83Name)
{
    struct {
        const char *component;
        bool long_name;
    } cases[] = {
        {"report_final_v2.doc", true}, {"Meeting notes.txt", true}, {"a+b.txt", true},
        {"caf\xC3\xA9.txt", true},     {".bashrc", true},           {"a.b.c", true},
        {"noext..", true},             {"...", true},               {"abc.defg", true},
        {"readme", false},             {"README.TXT", false},       {"report_f.doc", false},
        {"noext.", false},             {"longfi~1.txt", false},     {"report*.doc", false},
        {"report_final_v?.doc", false}, {".", false},               {"..", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_typed_long_name(c.component), c.long_name) << c.component;
}

// Which wildcard patterns are no 8.3 patterns, matched against host names,
// and which keep DOS's rule; and which names are reached by a host name
// typed exactly.
TEST(TypedName, LongPatternWhereNo83Pattern)
{
    struct {
        const char *component;
        bool long_pattern, literal;
    } cases[] = {
        {"report_final*.doc", true, false}, {"Holiday*.jpeg", true, false},
        {"*.jpeg", true, false},            {"?????????", true, false},
        {"*.tar.gz", true, false},          {"a?.b.c", true, false},
        {".bash*", true, false},            {"\xE6\x97\xA5\xE6\x97\xA5*.txt", false, false},
        {"*.*", false, false},              {"*", false, false},
        {"*.txt", false, false},            {"a?c.txt", false, false},
        {"*notes*", false, false},          {"????????.???", false, false},
        {"*.", false, false},               {".*", false, false},
        {"meetin~?.txt", false, false},     {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"
                                             "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5?",
                                             true, false},
        {"readme", false, true},            {"report_final_v2.doc", false, true},
        {".", false, false},                {"..", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_typed_long_pattern(c.component), c.long_pattern) << c.component;
        EXPECT_EQ(is_typed_literal(c.component), c.literal) << c.component;
    }
}

// A long pattern against host names: "*" any run, "?" one character, ASCII
// letters in either case, every other character itself.
TEST(HostPattern, Matching)
{
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"report_final*.doc", "report_final_v2.doc", true},
        {"report_final*.doc", "report_f.doc", false},
        {"Holiday*.jpeg", "holiday photo 0001.jpeg", true},
        {"*.jpeg", "x.jpe", false},          {"*.jpeg", ".jpeg", true},
        {"*.jpeg", "a.jpeg.jpeg", true},     {"*.jpeg", "a.jpeg.bak", false},
        {"a*b*c*d", "aXbYcZd", true},        {"a*b*c*d", "abcdabc", false},
        {"*ab*ab", "xabyabab", true},        {"**.doc", "a.doc", true},
        {"?????????", "ninechars", true},     {"?????????", "eightchr", false},
        // '?' is one whole character; letters beyond ASCII only as they are.
        {"caf?_long*", "caf\xC3\xA9_longer", true},
        {"caf??_long*", "caf\xC3\xA9_longer", false},
        {"CAF\xC3\x89*.txt.txt", "caf\xC3\xA9.txt.txt", false},
        {"CAF\xC3\xA9*.TXT.TXT", "caf\xC3\xA9.txt.txt", true},
        // A byte that begins no character is one of its own, never a part
        // of the character it resembles.
        {"\xC3?.long*", "\xC3\xA9.longer", false},
        {"\xC3?.long*", "\xC3\xC3.longer", true},
        {"*.longer", "", false},             {"*", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_pattern_matches(c.pattern, c.name, same_char_ascii_fold), c.match)
            << c.pattern << " " << c.name;
}

// Host names as ls quotes them for a shell (checked against coreutils' ls
// end to end); no control byte comes through.
TEST(QuotedName, AsLsQuotesThem)
{
    struct {
        const char *name;
        const char *quoted;
    } cases[] = {
        {"plain.txt", "plain.txt"},         {"a#b", "a#b"},           {"{b}", "{b}"},
        {"Meeting notes.txt", "'Meeting notes.txt'"},
        {"it's", "\"it's\""},               {"it's $x", "'it'\\''s $x'"},
        {"#hash", "'#hash'"},               {"~tilde", "'~tilde'"},   {"eq=1", "'eq=1'"},
        {"a\nb", "'a'$'\\n''b'"},           {"\x1b[31mred", "''$'\\033''[31mred'"},
        {"del\x7f", "'del'$'\\177'"},        {"bad\xff.txt", "'bad'$'\\377''.txt'"},
        {"\xC2\x85" "c1", "''$'\\302\\205''c1'"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"c\x01\x07\x08\x0b\x0c\x0d", "'c'$'\\001\\a\\b\\v\\f\\r'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoted_name(c.name), c.quoted) << c.name;
}

// A path typed reads as typed unless a character of it could drive the
// terminal; then it is quoted whole, as a host name is.
TEST(QuotedName, PathsAsTypedUnlessUnprintable)
{
    struct {
        const char *path;
        const char *shown;
    } cases[] = {
        {"games\\save.dat", "games\\save.dat"},   {"my files/a.txt", "my files/a.txt"},
        {"caf\xC3\xA9/a.txt", "caf\xC3\xA9/a.txt"},
        {"d\x1b[1mx\\", "'d'$'\\033''[1mx\\'"},
        {"it's\x07/a.txt", "'it'\\''s'$'\\a''/a.txt'"},
        {"bad\xff\\a.txt", "'bad'$'\\377''\\a.txt'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_path(c.path), c.shown) << c.path;
}
