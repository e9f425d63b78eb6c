#include "change.h"

#include "case_fold.h"
#include "command.h"
#include "runtime.h"
#include "services.h"

planned_change planned;
uint16_t set_mode;
uint16_t bad_parameter;

struct change_letter {
    char letter;
    uint16_t bit;
};

static const change_letter change_letters[] = {
    {'r', attr_read_only},
    {'h', attr_hidden},
    {'s', attr_system},
    {'a', attr_archive},
};

static void read_change_char(unsigned char c)
{
    c = fold_lower(c);
    if (c == '-') {
        set_mode = 0;
        return;
    }
    if (c == '+') {
        set_mode = 0x00FF;
        return;
    }
    for (const change_letter &l : change_letters) {
        if (c == static_cast<unsigned char>(l.letter)) {
            planned.keep_mask &= static_cast<uint16_t>(~l.bit);
            planned.set_bits = static_cast<uint16_t>((planned.set_bits & ~l.bit) | (set_mode & l.bit));
            planned.requested = 1;
            return;
        }
    }
    bad_parameter = 1;
}

void read_change_words(int16_t word_count, char *const *words)
{
    planned.keep_mask = 0x00FF;
    planned.set_bits = 0;
    planned.requested = 0;
    bad_parameter = 0;
    for (int16_t w = 2; w < word_count; w++) {
        set_mode = 0x00FF;
        for (const char *p = words[w]; *p != '\0'; p++)
            read_change_char(static_cast<unsigned char>(*p));
    }
    if (bad_parameter) {
        out_format("Invalid or missing parameters\n");
        end_process(1);
    }
}

bool apply_change()
{
    entry_attr = changed_word(planned, entry_attr);
    return file_attr(full_path, entry_attr, 1) == 0;
}
