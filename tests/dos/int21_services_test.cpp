// The DOS binding's attribute call on the host, against a scripted INT 21h
// that records what reached DOS.
#include <gtest/gtest.h>

#include <vector>

#include "int21_call.h"
#include "services.h"

namespace {

std::vector<dos_regs> calls;

}  // namespace

// DOS as the call sees it: every Get/Set File Attributes succeeds, and a
// read finds a plain file with its archive bit.
void int21(dos_regs &regs)
{
    calls.push_back(regs);
    regs.flags = 0;
    if (regs.ax == 0x4300)
        regs.cx = attr_archive;
}

namespace {

TEST(int21_file_attr, only_read_and_write_reach_dos)
{
    struct {
        int16_t attr_op;
        int16_t result;
        int dos_function;  // AX handed to DOS; -1: no call
    } cases[] = {
        {0, attr_archive, 0x4300},
        {1, 0, 0x4301},
        // Only the low byte counts.
        {0x100, attr_archive, 0x4300},
        {0x101, 0, 0x4301},
        // Neither a read nor a write: refused before DOS.
        {2, -1, -1},
        {3, -1, -1},
        {0x7F, -1, -1},
        {0xFF, -1, -1},
        {-1, -1, -1},
        {0x203, -1, -1},
    };
    for (const auto &c : cases) {
        calls.clear();
        EXPECT_EQ(file_attr("A.TXT", attr_hidden, c.attr_op), c.result) << c.attr_op;
        if (c.dos_function < 0) {
            EXPECT_TRUE(calls.empty()) << c.attr_op;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.attr_op;
            EXPECT_EQ(calls[0].ax, c.dos_function) << c.attr_op;
            EXPECT_EQ(calls[0].cx, attr_hidden) << c.attr_op;
        }
    }
}

}  // namespace
