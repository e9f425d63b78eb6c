// The directory search and attribute services bound to real DOS calls.
#include "int21_call.h"
#include "services.h"

// DOS keeps the search state in the first 21 bytes between Find First and Find
// Next; only DOS writes this record.
static find_data_record find_data;

int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2],
                   uint16_t attr_filter, int16_t found_so_far)
{
    // Set on every call: whatever ran in between may have moved the transfer area.
    dos_regs set_dta;
    set_dta.ax = 0x1A00;
    set_dta.dx = near_offset(&find_data);
    int21(set_dta);

    dos_regs find;
    find.ax = found_so_far == 0 ? 0x4E00 : 0x4F00;
    find.cx = attr_filter;
    find.dx = near_offset(pattern);
    int21(find);
    if (find.flags & carry_flag)
        return 0;

    size_out[0] = find_data.size_low;
    size_out[1] = find_data.size_high;
    unsigned n = 0;
    while (n < 12 && find_data.name[n] != '\0' && find_data.name[n] != ' ') {
        name_out[n] = find_data.name[n];
        n++;
    }
    name_out[n] = '\0';
    return 1;
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    dos_regs regs;
    regs.ax = static_cast<uint16_t>(0x4300 | (attr_op & 0xFF));
    regs.cx = attr_word;
    regs.dx = near_offset(path);
    int21(regs);
    if (regs.flags & carry_flag)
        return -1;
    if (attr_op & 1)
        return 0;
    return static_cast<int16_t>(regs.cx);
}
