// Cutting the DOS command tail into words, on the host.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "command_tail.h"

namespace {

constexpr char fence = '\x5A';

// Splits `tail` as the start-up does, from a copy with one byte of room for
// the terminator and a fence after it; returns words 1 onward.
std::vector<std::string> split(const std::string &tail)
{
    std::vector<char> copy(tail.begin(), tail.end());
    copy.push_back('\x7F');  // the terminator's slot, not yet a NUL
    copy.push_back(fence);
    char word0[] = "MORVEX";
    char *words[max_words + 1];
    words[max_words] = nullptr;
    int16_t count = split_command_tail(copy.data(), static_cast<unsigned>(tail.size()), word0, words);
    EXPECT_EQ(copy.back(), fence) << "wrote past the terminator's slot";
    EXPECT_EQ(words[max_words], nullptr) << "wrote past the word list";
    EXPECT_GE(count, 1);
    EXPECT_LE(count, static_cast<int16_t>(max_words));
    EXPECT_EQ(words[0], word0);
    std::vector<std::string> out;
    for (int16_t i = 1; i < count; i++) {
        EXPECT_GT(strlen(words[i]), 0u) << "empty word " << i;
        out.push_back(words[i]);
    }
    return out;
}

using words = std::vector<std::string>;

TEST(dos_command_tail, empty_and_blank_tails_give_no_word)
{
    EXPECT_EQ(split(""), words{});
    EXPECT_EQ(split(" "), words{});
    EXPECT_EQ(split(" \t\r"), words{});
    EXPECT_EQ(split("\xA0\x89\x8D"), words{});
}

TEST(dos_command_tail, every_separator_cuts_and_runs_count_once)
{
    // The tail as DOS hands it over: a blank first, a carriage return last.
    EXPECT_EQ(split(" *.* +r\r"), (words{"*.*", "+r"}));
    for (int sep : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0xA0}) {
        std::string s = "a";
        s += static_cast<char>(sep);
        s += "b";
        EXPECT_EQ(split(s), (words{"a", "b"})) << "separator " << sep;
        EXPECT_EQ(split(std::string(3, static_cast<char>(sep)) + s + static_cast<char>(sep)),
                  (words{"a", "b"}))
            << "runs of separator " << sep;
    }
    EXPECT_EQ(split("a \t\xA0\x8B b"), (words{"a", "b"}));
}

TEST(dos_command_tail, neighbours_of_separators_belong_to_words)
{
    for (int b : {0x01, 0x08, 0x0E, 0x1F, 0x21, 0x88, 0x8E, 0x9F, 0xA1, 0xFF}) {
        std::string s = "a";
        s += static_cast<char>(b);
        s += "b";
        EXPECT_EQ(split(s), words{s}) << "byte " << b;
    }
}

TEST(dos_command_tail, a_nul_ends_the_tail)
{
    // A program that starts MORVEX can put any byte in the tail; a word must
    // never begin at a NUL.
    EXPECT_EQ(split(std::string("\0\t+r", 4)), words{});
    EXPECT_EQ(split(std::string(" a\0b c", 6)), words{"a"});
}

TEST(dos_command_tail, no_quoting_or_escaping)
{
    EXPECT_EQ(split("\"a b\" c\\ d"), (words{"\"a", "b\"", "c\\", "d"}));
}

TEST(dos_command_tail, at_most_32_words_with_word_0)
{
    std::string tail;
    for (int i = 1; i <= 40; i++)
        tail += " w" + std::to_string(i);
    words got = split(tail);
    ASSERT_EQ(got.size(), max_words - 1);
    EXPECT_EQ(got.front(), "w1");
    EXPECT_EQ(got.back(), "w31");

    // Exactly 31 words fit whole, trailing separators or not.
    std::string full;
    for (int i = 1; i <= 31; i++)
        full += " w" + std::to_string(i);
    EXPECT_EQ(split(full).size(), 31u);
    EXPECT_EQ(split(full + "  ").back(), "w31");
}

TEST(dos_command_tail, a_full_tail_of_127_bytes)
{
    std::string tail(127, 'x');
    tail[0] = ' ';
    EXPECT_EQ(split(tail), words{std::string(126, 'x')});
}

}  // namespace
