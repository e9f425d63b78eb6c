// The command routine against a scripted service layer.
#include <gtest/gtest.h>

#include "capture_runtime.h"
#include "platform_limits.h"
#include "scripted_services.h"

static const char sign_on[] = "MORVEX V2.11\n";

// A listing line laid out by columns: the prefix in 20, the name right-aligned
// in 14, then the directory mark and the marks A, S, R, H, V.
static std::string row(std::string prefix, std::string name, bool directory, const char *marks)
{
    std::string line = prefix + std::string(prefix.size() < 20 ? 20 - prefix.size() : 0, ' ');
    line += std::string(14 - name.size(), ' ') + name;
    line += directory ? " <dir>" : "      ";
    for (const char *m = marks; *m; m++)
        line += std::string(" ") + *m;
    return line + " \n";
}

static void script(std::vector<scripted_entry> entries)
{
    script_entries = std::move(entries);
    script_calls.clear();
    script_patterns.clear();
}

TEST(Command, ListsEveryKindOfEntryWithItsMarks)
{
    script({{"MYDISK", 0x08}, {"LOST", -1}, {"SUB", 0x10}, {"HIDDEN.SYS", 0x27}, {"PLAIN", 0x00}});
    command_result r = run_command({"C:\\*.*"});
    EXPECT_EQ(r.out, std::string(sign_on) +
                         row("c:\\", "mydisk", false, "....V") +
                         row("c:\\", "lost", true, "ASRHV") + row("c:\\", "sub", true, ".....") +
                         row("c:\\", "hidden.sys", false, "ASRH.") +
                         row("c:\\", "plain", false, ".....") + "5 files.\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(script_patterns.size(), 1u);
    EXPECT_EQ(script_patterns[0], "C:\\*.*");
    // Each entry read once, by the lower-case prefix and the name as found.
    ASSERT_EQ(script_calls.size(), 5u);
    EXPECT_EQ(script_calls[1].path, "c:\\LOST");
    EXPECT_EQ(script_calls[1].op, 0);
}

TEST(Command, PatternChoiceAndCountLine)
{
    struct {
        std::vector<std::string> words;
        std::vector<scripted_entry> entries;
        const char *pattern;
        std::string out;
        int status;
    } cases[] = {
        {{}, {{"A", 0x20}, {"B", 0x20}}, "*.*",
         row("", "a", false, "A....") + row("", "b", false, "A....") + "2 files.\n", 0},
        // The first word is the pattern even when it looks like a change word.
        {{"+r"}, {{"+R", 0x20}}, "+r", row("", "+r", false, "A...."), 0},
        {{"*.zzz"}, {}, "*.zzz", "File not found\n", 1},
        {{"DIR\\SUBDIRECTORY\\DEEPER\\*.*"}, {{"X.TXT", 0x01}}, "DIR\\SUBDIRECTORY\\DEEPER\\*.*",
         "dir\\subdirectory\\deeper\\         x.txt       . . R . . \n", 0},
    };
    for (const auto &c : cases) {
        script(c.entries);
        command_result r = run_command(c.words);
        EXPECT_EQ(r.out, std::string(sign_on) + c.out) << c.pattern;
        EXPECT_EQ(r.status, c.status) << c.pattern;
        ASSERT_EQ(script_patterns.size(), 1u);
        EXPECT_EQ(script_patterns[0], c.pattern);
    }
}

TEST(Command, ChangeWordsGiveTheWordWritten)
{
    struct {
        std::vector<std::string> words;
        uint16_t before;
        uint16_t written;
    } cases[] = {
        {{"rh"}, 0x20, 0x23},         {{"-rh"}, 0x23, 0x20},       {{"r-h"}, 0x22, 0x21},
        {{"rh-"}, 0x20, 0x23},        {{"-h", "r"}, 0x22, 0x21},   {{"-hr"}, 0x23, 0x20},
        {{"+r-r"}, 0x21, 0x20},       {{"-r", "+r"}, 0x20, 0x21},  {{"RHSA"}, 0x00, 0x27},
        {{"-a"}, 0x27, 0x07},         {{"+s", "-s", "s"}, 0, 0x04},
        // Bits no letter names come from the entry; the high byte is cleared.
        {{"+h"}, 0x1C1, 0xC3},
    };
    for (const auto &c : cases) {
        script({{"F", c.before}});
        std::vector<std::string> words{"F"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        command_result r = run_command(words);
        ASSERT_EQ(script_calls.size(), 2u) << words[1];
        EXPECT_EQ(script_calls[1].op, 1);
        EXPECT_EQ(script_calls[1].path, "F");
        EXPECT_EQ(script_calls[1].word, c.written) << words[1];
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Command, WordsWithoutLettersChangeNothing)
{
    for (const char *signs : {"+", "-", "+-"}) {
        script({{"F", 0x20}, {"G", 0x21}});
        command_result r = run_command({"*.*", signs, "-"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(script_calls.size(), 2u) << signs;  // the two reads only
    }
}

TEST(Command, InvalidCharacterEndsTheRunBeforeAnySearch)
{
    for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
             {"*.*", "+r", "x"}, {"*.*", "+r1"}, {"*.*", "v"}, {"*.*", "d"}, {"*.*", "+/h"},
             {"*.*", "h", std::string("\xC1")}}) {
        script({{"F", 0x20}});
        command_result r = run_command(words);
        EXPECT_EQ(r.out, std::string(sign_on) + "Invalid or missing parameters\n") << words[1];
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(script_patterns.empty());
        EXPECT_TRUE(script_calls.empty());
    }
}

TEST(Command, RefusedWritesDropTheirEntries)
{
    script({{"MYDISK", 0x08}, {"A", 0x20}, {"B", 0x20, true}, {"LOST", -1}, {"C", 0x21}});
    command_result r = run_command({"*.*", "+h"});
    EXPECT_EQ(r.out, std::string(sign_on) +
                         row("", "mydisk", false, "....V") + row("", "a", false, "A..H.") +
                         row("", "lost", true, "ASRHV") + row("", "c", false, "A.RH.") +
                         "4 files.\n");
    EXPECT_EQ(r.status, 0);
    // Neither the label nor the entry that could not be read is written.
    int writes = 0;
    for (const scripted_call &c : script_calls)
        writes += c.op == 1;
    EXPECT_EQ(writes, 3);

    script({{"A", 0x20, true}, {"B", 0x10, true}});
    r = run_command({"*.*", "r"});
    EXPECT_EQ(r.out, std::string(sign_on) + "Illegal attribute change\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Command, PathsTooLongForTheBuffers)
{
    // The longest pattern the buffer holds is searched; one more is not.
    std::string longest(path_buffer_size - 1, 'x');
    script({});
    EXPECT_EQ(run_command({longest}).out, std::string(sign_on) + "File not found\n");
    EXPECT_EQ(script_patterns.size(), 1u);

    script({{"A", 0x20}});
    command_result r = run_command({longest + "y"});
    EXPECT_EQ(r.out, std::string(sign_on) + "File not found\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(script_patterns.empty());

    // A prefix and name that cannot be joined read as a failed read.
    std::string prefix(path_buffer_size - 5, 'd');
    prefix += "\\*";
    script({{"ABC", 0x20}, {"ABCDEF.TXT", 0x20}});
    r = run_command({prefix, "+r"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(script_calls.size(), 2u);  // read and write of ABC only
    EXPECT_NE(r.out.find("    abcdef.txt <dir> A S R H V \n"), std::string::npos);
}
