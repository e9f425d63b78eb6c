// The words of a listing's entries, read on a few threads while its
// directory is still being read: each entry is worked on in the order the
// directory hands it out, long before the listing is sorted and named, and
// handed to the search by that order's index, in whatever order it asks.
// Only a run that lists takes this way; writes wait for the entry's turn
// (entry_pool.h).
#ifndef MORVEX_EARLY_WORDS_H
#define MORVEX_EARLY_WORDS_H

#include <stddef.h>
#include <stdint.h>

#include "entry_pool.h"
#include "host_dir.h"

// What an entry was found to be.
struct early_word {
    int16_t word;       // its attribute word, -1 where it could not be read
    int read_error;     // then the errno of the read
    uint32_t dos_size;  // its size as a search hands it out
};

// Reads the entry named `host_name` of the search `context`; on any thread,
// for each entry once.
using early_work = void (*)(void *context, const char *host_name, early_word *out);

// Starts `threads` threads, each calling `start` first, which work on the
// entries of `listing` as they are added; `context` is handed to `start` and
// `work`. False when none would start.
bool start_early_words(unsigned threads, void *context, thread_start start, early_work work,
                       const dir_listing *listing);

// True from a start until the stop.
bool early_words_running();

// The entries of the listing read since the last call, still in the order
// read, may be worked on now. From the reading thread only.
void add_early_entries(const dir_listing &listing);

// Every entry has been added.
void end_early_entries();

// Entry `entry` will be taken soon: its slot is fetched into the cache,
// as the listing takes the entries in an order far from the one they were
// read in.
void expect_early_word(const dir_entry &entry);

// Copies what entry `entry` was found to be to `out`, waiting for it, or
// working on it here when no thread has taken it yet.
void take_early_word(const dir_entry &entry, early_word *out);

// Stops the threads and waits for them.
void stop_early_words();

#endif
