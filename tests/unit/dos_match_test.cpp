// DOS templates and their matching.
#include <gtest/gtest.h>

#include <string>

#include "dos_match.h"

static std::string template_of(const char *component)
{
    name_template t;
    if (!make_name_template(component, &t))
        return "(none)";
    return std::string(t.bytes, sizeof t.bytes);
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
