// The change-word reader and the change step against a model of the words:
// the last mention of a letter wins, a word starts with "set", and any byte
// but the signs and the four letters makes the whole run invalid.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "change.h"
#include "command.h"
#include "fuzz_input.h"
#include "runtime.h"
#include "services.h"

uint16_t entry_attr;
char full_path[path_buffer_size];

static jmp_buf at_end;
static int end_status;
static std::string printed;
static uint16_t written_word;

void out_format(const char *format, ...)
{
    printed += format;
}

void end_process(int16_t status)
{
    end_status = status;
    longjmp(at_end, 1);
}

int16_t file_attr(const char *, uint16_t attr_word, int16_t attr_op)
{
    if (attr_op != 1)
        abort();
    written_word = attr_word;
    return 0;
}

static uint16_t letter_bit(char c)
{
    switch (c) {
    case 'r': case 'R': return attr_read_only;
    case 'h': case 'H': return attr_hidden;
    case 's': case 'S': return attr_system;
    case 'a': case 'A': return attr_archive;
    default: return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> given = split_at(data, size, 0);
    if (given.size() > 2000)
        return 0;
    std::vector<std::string> all{"morvex", "*.*"};
    all.insert(all.end(), given.begin(), given.end());
    std::vector<char *> words;
    for (std::string &w : all)
        words.push_back(w.data());
    words.push_back(nullptr);

    // The model: per bit, 0 untouched, 1 set, 2 cleared.
    int state[0x21] = {};
    bool bad = false, any_letter = false;
    for (size_t w = 2; w < all.size(); w++) {
        bool set = true;
        for (char c : all[w]) {
            if (c == '+' || c == '-') {
                set = c == '+';
            } else if (uint16_t bit = letter_bit(c)) {
                state[bit] = set ? 1 : 2;
                any_letter = true;
            } else {
                bad = true;
            }
        }
    }

    printed.clear();
    end_status = -1;
    if (setjmp(at_end) == 0) {
        read_change_words(static_cast<int16_t>(all.size()), words.data());
        if (bad)
            abort();  // should have ended the run
    } else {
        if (!bad || end_status != 1 || printed != "Invalid or missing parameters\n")
            abort();
        return 0;
    }
    if (!printed.empty() || planned.requested != any_letter)
        abort();

    const uint16_t bits[] = {attr_read_only, attr_hidden, attr_system, attr_archive};
    for (uint16_t bit : bits) {
        bool keep = planned.keep_mask & bit, forced = planned.set_bits & bit;
        if ((state[bit] == 0) != keep || (state[bit] == 1) != forced)
            abort();
    }
    if ((planned.keep_mask | 0x27) != 0x00FF || (planned.set_bits & ~0x27) != 0)
        abort();

    // The change step keeps the directory and volume bits and every bit no
    // word names, whatever the entry's word was, a failed read included.
    const uint16_t words_read[] = {0x0000, 0x0010, 0x0027, 0x00FF, 0x0008, attr_read_failed};
    for (uint16_t before : words_read) {
        entry_attr = before;
        written_word = 0xABCD;
        if (!apply_change())
            abort();
        uint16_t expected = before;
        for (uint16_t bit : bits) {
            if (state[bit] == 1)
                expected = static_cast<uint16_t>(expected | bit);
            else if (state[bit] == 2)
                expected = static_cast<uint16_t>(expected & ~bit);
        }
        // The high byte never reaches a write.
        if (entry_attr != written_word || entry_attr != (expected & 0x00FF))
            abort();
    }
    return 0;
}
