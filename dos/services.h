// The DOS directory search and attribute services, as the command sees them.
//
// Each backend (int21/ for real DOS, host/ for a POSIX tree, win32/ for
// Windows) is one whole binding chosen by the build. Every call reports
// failure to the command by its return value alone: no error code is kept for
// it and no error variable is set. The INT 21h binding prints nothing; the
// host and Windows bindings say why on standard error, one line for each
// entry whose change failed, whose attributes could not be read or whose
// directory could not be searched.
#ifndef MORVEX_DOS_SERVICES_H
#define MORVEX_DOS_SERVICES_H

#include <stdint.h>

#include "text_form.h"

// Attribute bits of a directory entry (the low byte of an attribute word).
enum : uint16_t {
    attr_read_only = 0x01,
    attr_hidden = 0x02,
    attr_system = 0x04,
    attr_volume = 0x08,
    attr_directory = 0x10,
    attr_archive = 0x20,
};

// The bits a command sets or clears, and the only ones a write may change:
// read-only, hidden, system and archive.
constexpr uint16_t attr_changeable = attr_read_only | attr_hidden | attr_system | attr_archive;

// Attribute word that stands for a failed read.
constexpr uint16_t attr_read_failed = 0xFFFF;

// The find-data record that DOS 2.0 defines for Find First and Find Next.
struct find_data_record {
    uint8_t reserved[21];  // DOS's own search state; never touched between find calls
    uint8_t attr;
    uint16_t time;
    uint16_t date;
    uint16_t size_low;
    uint16_t size_high;
    char name[13];
} __attribute__((packed));

static_assert(sizeof(find_data_record) == 43, "find data is 43 bytes");
static_assert(__builtin_offsetof(find_data_record, attr) == 21, "attribute at 21");
static_assert(__builtin_offsetof(find_data_record, time) == 22, "time at 22");
static_assert(__builtin_offsetof(find_data_record, date) == 24, "date at 24");
static_assert(__builtin_offsetof(find_data_record, size_low) == 26, "size at 26");
static_assert(__builtin_offsetof(find_data_record, name) == 30, "name at 30");

// Room for a found name: at most 12 characters and a NUL. A character is one
// byte in DOS's code page and up to four where the text is UTF-8.
constexpr unsigned found_name_size = 12 * max_char_bytes + 1;

// The change a command's words ask for, the same for every entry it writes:
// the bits of the entry's own word that survive, the bits forced on, and
// whether any letter asked for a change at all (0 for a listing).
struct planned_change {
    uint16_t keep_mask;
    uint16_t set_bits;
    uint16_t requested;
};

// Hands the binding the command's change before its first search, so that
// it may know a write before the command asks it; the command then makes
// every write by this same rule (planned_change.h).
void plan_change(const planned_change &change);

// Returns the entries matching `pattern` one at a time.
//
// `found_so_far` 0 starts a new search (abandoning any earlier one); any other
// value continues the current one. `attr_filter` decides which entries with the
// hidden, system or directory bit come back. Returns 1 after writing the
// entry's name (at most 12 characters and a NUL, cut at the first blank) into
// `name_out`, which holds found_name_size bytes, and its size into `size_out` as two 16-bit words, low word first.
// Returns 0 when nothing (further) matches or on any failure; then neither
// output is written. One search at a time.
int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2],
                   uint16_t attr_filter, int16_t found_so_far);

// Reads (low byte of `attr_op` 0) or writes (1) the attribute word of the entry
// named by `path`.
//
// Returns -1 on failure, 0 after a successful write, and the attribute word
// after a successful read (`attr_word` is ignored then). Any other low byte
// of `attr_op` is neither: -1, and nothing is asked of the system. A refused
// write leaves the entry as it was. It never disturbs a search in progress.
int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op);

#endif
