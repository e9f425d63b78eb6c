// 8.3 names and aliases of host names.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "short_names.h"
#include "stored_first.h"

static std::vector<std::string> named(std::vector<std::string> host_names)
{
    std::vector<const char *> names;
    for (const std::string &n : host_names)
        names.push_back(n.c_str());
    std::vector<std::array<char, 13>> out(names.size());
    assign_short_names(names.data(), names.size(), reinterpret_cast<char(*)[13]>(out.data()));
    std::vector<std::string> result;
    for (const auto &s : out)
        result.push_back(s.data());
    return result;
}

TEST(ShortNames, Validity)
{
    struct {
        const char *name;
        bool valid;
    } cases[] = {
        {"A", true},           {"ABCDEFGH.TXT", true}, {"readme", true},     {"a.b", true},
        {"{x}~1.$$$", true},   {"`!#%&'()", true},     {"ABCDEFGHI", false}, {"A.TEXT", false},
        {".bashrc", false},    {"a.b.c", false},       {"trail.", false},    {"two words", false},
        {"a+b", false},        {"caf\xC3\xA9", false}, {"", false},          {".", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_valid_short_name(c.name, strlen(c.name)), c.valid) << c.name;
}

TEST(ShortNames, TwoPassesInByteOrder)
{
    struct {
        std::vector<std::string> host;
        std::vector<std::string> dos;
    } cases[] = {
        {{"longfilename.txt"}, {"LONGFI~1.TXT"}},
        {{".bashrc"}, {"BASHRC~1"}},
        {{"README", "readme"}, {"README", "README~1"}},
        // A valid name keeps its own even when an alias would take it first.
        {{"LONGFI~1.TXT", "longfilename.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
        {{"longfilename.txt", "longfi~1.txt"}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {{"a b.c d", "x.y.z", "...", "caf\xC3\xA9 au lait.html"},
         {"AB~1.CD", "XY~1.Z", "_~1", "CAF_AU~1.HTM"}},
        {{"a+b=c;d", "[x]"}, {"A_B_C_~1", "_X_~1"}},
        // A stray continuation byte is a character of its own; a whole
        // sequence is one.
        {{"a\xa9\xa9" "b", "c\xc3\xa9\xa9" "d"}, {"A__B~1", "C__D~1"}},
        {{"MAKEFILE.AM", "Makefile.am", "makefile.in"}, {"MAKEFILE.AM", "MAKEFI~1.AM", "MAKEFILE.IN"}},
        // A base and extension of their own start at ~1, whatever numbers
        // "AB" + "1X" used before.
        {{"ab    .1x", "ab   .1x", "ab  .1x", "ab .1x", "ab1 .x"},
         {"AB~1.1X", "AB~2.1X", "AB~3.1X", "AB~4.1X", "AB1~1.X"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(named(c.host), c.dos) << c.host[0];
}

TEST(ShortNames, ManyNamesOnOneBaseStayUniqueAndNumbered)
{
    std::vector<std::string> host;
    for (int i = 0; i < 20000; i++) {
        char name[40];
        snprintf(name, sizeof name, "document number %05d.text", i);
        host.push_back(name);
    }
    std::vector<std::string> dos = named(host);
    EXPECT_EQ(dos[0], "DOCUME~1.TEX");
    EXPECT_EQ(dos[8], "DOCUME~9.TEX");
    EXPECT_EQ(dos[9], "DOCUM~10.TEX");
    EXPECT_EQ(dos[98], "DOCUM~99.TEX");
    EXPECT_EQ(dos[99], "DOCU~100.TEX");
    EXPECT_EQ(dos[19999], "DO~20000.TEX");
    std::set<std::string> unique(dos.begin(), dos.end());
    EXPECT_EQ(unique.size(), dos.size());
}

// A directory in its volume's order, some entries with the DOS name the
// volume keeps: those keep it, also against a host name of the same bytes
// listed before them, and the others take aliases around them.
TEST(ShortNames, StoredNamesFirst)
{
    struct item {
        const char *key;
        bool stored;
    };
    struct {
        const char *what;
        std::vector<item> items;
        std::vector<std::string> dos;
    } cases[] = {
        {"a stored name before a host name of its bytes", {{"FOO", false}, {"FOO", true}},
         {"FOO~1", "FOO"}},
        {"a stored alias keeps its number",
         {{"longfilename.txt", false}, {"LONGFI~1.TXT", true}}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {"host names in byte order around them",
         {{"zeta long name", false}, {"ALPHAL~1", true}, {"alpha long name", false}},
         {"ZETALO~1", "ALPHAL~1", "ALPHAL~2"}},
    };
    for (const auto &c : cases) {
        std::vector<std::array<char, 13>> out(c.items.size());
        std::vector<naming_item> items;
        for (size_t i = 0; i < c.items.size(); i++)
            items.push_back({c.items[i].key, out[i].data(), c.items[i].stored});
        assign_short_names_stored_first(&items);
        std::vector<std::string> dos;
        for (const auto &name : out)
            dos.push_back(name.data());
        EXPECT_EQ(dos, c.dos) << c.what;
    }
}

// A found name is at most 12 characters, cut at its first blank: where names
// are UTF-8, 12 characters may take more than 12 bytes, and no character is
// cut in two.
TEST(ShortNames, FoundNameCopy)
{
    struct {
        const char *short_name, *found;
    } cases[] = {
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"AB CD.TXT", "AB"},
        {"H\xC3\xA9.TXT", "H\xC3\xA9.TXT"},
        {"\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x94\x82\xE2\x94\xA4\xE2\x95\xA1\xE2\x95\xA2"
         "\xE2\x95\x96.\xC3\x9F\xC3\x9F\xC3\x9F",
         "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x94\x82\xE2\x94\xA4\xE2\x95\xA1\xE2\x95\xA2"
         "\xE2\x95\x96.\xC3\x9F\xC3\x9F\xC3\x9F"},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.\xC3\x84\xC3\x84\xC3\x84"
         "MORE",
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.\xC3\x84\xC3\x84\xC3\x84"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[short_name_size + 8];
        memset(out, '#', sizeof out);
        copy_found_name(c.short_name, out);
        EXPECT_STREQ(out, c.found) << c.short_name;
        EXPECT_EQ(out[strlen(c.found) + 1], '#') << c.short_name;
    }
}
