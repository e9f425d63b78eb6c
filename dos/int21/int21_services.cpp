// The directory search and attribute services bound to real DOS calls.
#include "case_fold.h"
#include "dos_path.h"
#include "int21_call.h"
#include "services.h"

// DOS keeps the search state in the first 21 bytes between Find First and Find
// Next; only DOS writes this record.
static find_data_record find_data;

// The entry found last, when its name held a blank: the name handed out stops
// there, and DOS would take a path built from it for another entry's name or
// for none. Such a path is answered from the record, which holds the entry's
// own attribute byte, and never written. The pattern is the command's own,
// which stays as it is for the whole run.
static const char *search_pattern;
static bool found_name_cut;
static unsigned cut_name_length;

int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2],
                   uint16_t attr_filter, int16_t found_so_far)
{
    found_name_cut = false;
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
    search_pattern = pattern;
    found_name_cut = n < 12 && find_data.name[n] == ' ';
    cut_name_length = n;
    return 1;
}

// Whether `path` is the pattern's directory part and the cut name of the
// entry found last, equal under the fold (the command lowers the part). A DOS
// name holds no separator, so the path has no other directory part.
static bool names_cut_entry(const char *path)
{
    if (!found_name_cut)
        return false;
    const char *expected = search_pattern;
    unsigned length = dos_dir_length(search_pattern);
    for (int part = 0; part < 2; part++) {
        for (; length != 0; length--) {
            if (fold_lower(*path++) != fold_lower(*expected++))
                return false;
        }
        expected = find_data.name;
        length = cut_name_length;
    }
    return *path == '\0';
}

// DOS is asked for each write as the command makes it: nothing to know ahead.
void plan_change(const planned_change &)
{
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    // Other DOS versions give AL values above 1 meanings of their own (DR
    // DOS a file's password, MS-DOS 7 long paths): none reaches DOS from here.
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    if (names_cut_entry(path))
        return op == 1 ? -1 : find_data.attr;
    dos_regs regs;
    regs.ax = static_cast<uint16_t>(0x4300 | op);
    regs.cx = attr_word;
    regs.dx = near_offset(path);
    int21(regs);
    if (regs.flags & carry_flag)
        return -1;
    if (op == 1)
        return 0;
    return static_cast<int16_t>(regs.cx);
}
