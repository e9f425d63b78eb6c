// The per-entry calls of a search, made ahead on a few threads and handed
// back in order. The search takes entry 0, then 1, 2 ... each once; the
// entries being worked on are never more than a window ahead of the one it
// takes, and the thread that takes them works on the next ones itself while
// it waits. Threads start with the pool and are joined when it stops.
#ifndef MORVEX_ENTRY_POOL_H
#define MORVEX_ENTRY_POOL_H

#include <stddef.h>
#include <signal.h>
#include <stdint.h>

#include "attr_store.h"
#include "held_entry.h"
#include "host_attr.h"
#include "work_pool.h"

// How far ahead of the entry taken the pool may work, writes included; less
// where the process may not hold a descriptor for each entry written ahead.
constexpr size_t pool_window = 1024;

// What the calls found for one entry of the directory.
struct pooled_entry {
    bool matches;           // its 8.3 name matches the pattern; nothing else is set otherwise
    host_entry entry;       // looked up
    bool word_read;         // `word` holds its attribute word (or -1)
    int16_t word;
    bool written;           // `written_word` was written ahead, with `write_result`
    uint16_t written_word;
    int16_t write_result;
    held_entry held;        // an entry written ahead stays held until its line is out
    int failure;            // the errno of a failed read (`word` -1) or write ahead
};

// Fills `out` for entry `index` of the search `context`; called on any
// thread, for each index once. `before` is where a write made ahead of the
// entry taken records what it undoes; null when the caller works on the
// entry it takes now.
using entry_work = void (*)(void *context, size_t index, pooled_entry *out, prior_state *before);

// Puts an entry written ahead back as `before` recorded it, through the
// entry it holds.
using entry_undo = void (*)(void *context, const pooled_entry &result, const prior_state &before);

// The number of threads worth starting for `count` entries of the directory
// open as `dir_fd`, to read their words and, with `writes`, write them: none
// for a small one.
unsigned pool_threads_for(int dir_fd, size_t count, bool writes);

// Called before main by a build that measures the calls one after another:
// pool_threads_for then starts none.
void switch_pool_off();

// Starts working on entries 0 to `count` - 1 of the search `context`, which
// `start`, `work` and `undo` are handed, with `threads` threads besides the
// caller's (0: the caller alone, as the entries are taken). The threads
// block the signals in `blocked`, so that the caller's thread takes them.
void start_entry_pool(size_t count, unsigned threads, void *context, thread_start start,
                      entry_work work, entry_undo undo, const sigset_t *blocked);

// Whether threads work ahead: false where none started.
bool entry_pool_running();

// Moves the result for entry `index` to `out`, and what a write made ahead
// for it undoes to `before`, waiting for it, or working on it and those after
// it meanwhile. Indexes come in order, each once. The entry it holds is the
// caller's from now on.
void take_pooled_entry(size_t index, pooled_entry *out, prior_state *before);

// Lets go of an entry taken whose line is out: where threads work ahead on
// a change, they close its descriptors between their entries; else here.
void let_go_of_entry(held_entry *held);

// Stops the threads and waits for them; the writes made ahead for entries
// not taken are put back, and the descriptors let go are closed.
void stop_entry_pool();

// For a stop, with the step held (the caller's thread then works on no
// entry): the threads finish the entry in their hands and take no other,
// and the writes made ahead for entries not taken are put back. No thread is
// joined and nothing is freed, as the process ends.
void stop_entry_pool_for_good();

#endif
