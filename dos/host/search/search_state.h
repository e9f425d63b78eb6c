// The one search in progress, shared by its three sides: the walk that
// hands out its entries and keeps the search (search_walk.cpp), the
// per-entry work on the pool's threads (entry_work.cpp) and the attribute
// calls on the entry handed out or any other path (entry_attr.cpp), each
// handed it.
#ifndef MORVEX_SEARCH_STATE_H
#define MORVEX_SEARCH_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "attr_filter.h"
#include "dos_match.h"
#include "early_words.h"
#include "entry_pool.h"
#include "host_attr.h"
#include "host_dir.h"
#include "line_output.h"
#include "services.h"
#include "short_names.h"

// An entry handed out in a run that changes attributes, held from its read
// until its line is out, with what puts its write back.
struct handed_entry {
    held_entry held;
    prior_state before;  // what its write undoes
    uint64_t mark;       // the output's mark when it was handed out
};

// The search opens and reads its directory once when it starts; each entry
// is reached from that descriptor, so a directory renamed or replaced by a
// link meanwhile sends neither the listing nor a write elsewhere.
struct search_state {
    bool active = false;
    std::string dos_dir;     // the pattern's directory part, as given
    int dir_fd = -1;
    std::string entry_dir;   // a path prefix that reaches the entries behind dir_fd
    dir_listing listing;
    names_behind naming;     // the listing's 8.3 names, given while its entries are worked on
    size_t dot_entries;      // 2 ("." and "..") except at the root, or where the listing has them
    size_t next;             // place in the dot entries, then the listing
    name_template pattern;
    bool typed_long;         // the name reaches one entry by its host name
    size_t typed_index;      // ...this one, or none where it is the listing's size
    std::string long_pattern;  // a pattern matched against the host names, where not empty
    uint16_t filter;
    planned_change change{0x00FF, 0, 0};  // the command's, kept from one search to the next
    bool changes;            // the command's change words ask for a change
    bool pooled;             // the entries' words are read (and written) ahead
    bool early;              // a listing's words, read while its directory was read

    // The entry returned last, which file_attr reaches without a new look-up.
    bool have_current = false;
    char current_name[short_name_size];
    const char *current_host_name;
    pooled_entry current;
    uint32_t current_size;   // as find_entry hands it out
    std::unique_ptr<handed_entry> hand{new handed_entry};  // the one handed out last
    // Entries handed out before, written, whose lines are not out yet: a
    // stop puts them back as it does the one in hand.
    std::vector<std::unique_ptr<handed_entry>> awaiting;

    // A write made ahead found the volume full: from the entry reached on,
    // each entry is written when the command reaches it, as one after another.
    std::atomic<bool> room_ran_out{false};
};

// Where the output stands, and whether an entry handed out at `mark` has its
// line out since: the one place that says what "out" is, a line the system
// has taken (a pipe or a terminal may wait for its reader). An entry whose
// line is not out is put back by a stop.
inline uint64_t output_mark()
{
    return lines_formatted();
}

inline bool line_out_since(uint64_t mark)
{
    return lines_delivered() > mark;
}

// An entry whose word cannot be read is listed with it, whatever the filter.
inline bool filter_admits_word(const search_state &s, int16_t word)
{
    return word == -1 || filter_admits(s.filter, static_cast<uint16_t>(word));
}

// The size of an entry as DOS gives it: a file's, capped at 32 bits.
inline uint32_t dos_size_of(const host_entry &entry)
{
    if (!entry.stat_ok || !S_ISREG(entry.st.st_mode))
        return 0;
    return entry.st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(entry.st.st_size);
}

// Whether entry `index` of the listing (a dot entry: past its end), of that
// 8.3 name (none where it could have none), matches.
bool short_name_matches(const search_state &s, size_t index, const char *short_name);

// The work on the pool's threads (entry_work.cpp), each handed the search
// (a search_state) as the pool's context.
void enter_search_dir(void *context);
void look_at_entry(void *context, size_t index, pooled_entry *out, prior_state *before);
void put_back_ahead(void *context, const pooled_entry &result, const prior_state &before);
void read_early(void *context, const char *host_name, early_word *out);

// The current entry's word, read once (entry_attr.cpp).
int16_t read_current_attr(search_state &s);

// file_attr, on the entries of the search `s` and any other path (`s` last,
// so that file_attr hands its own arguments on as they are).
int16_t search_file_attr(const char *path, uint16_t attr_word, int16_t attr_op, search_state &s);

#endif
