// The one pool of a search: items 0, 1, 2 ... (a directory's entries),
// added as they become known, each worked on once, by one of a few threads
// or by the caller that takes it first, and taken by the search in any
// order. A window, where one is set, keeps the threads within that many
// items of the first item not yet taken, for items that must be taken in
// order (their results sit in a ring of that size). One way to start, wait
// and stop, whatever an item's work and result are.
#ifndef MORVEX_WORK_POOL_H
#define MORVEX_WORK_POOL_H

#include <signal.h>
#include <stdint.h>

// Called first on each thread the pool starts (not on the caller's), with
// the context its plan names.
using thread_start = void (*)(void *context);

// Does item `index`'s work, its result kept by the caller of the pool; on
// any thread, for each item once.
using item_work = void (*)(uint32_t index);

struct pool_plan {
    unsigned threads;      // besides the caller's
    thread_start start;
    void *context;         // handed to `start`
    item_work work;
    uint32_t window;       // 0: none, the items are taken in any order
    // Called when the pool stops, on the stopping thread, for each item
    // worked on and never taken; may be null.
    item_work untaken;
    const sigset_t *blocked;  // signals the threads block, left to the caller's thread
    // Called on a thread of the pool before each few items it claims and
    // before it sleeps for room: work the caller leaves to the threads
    // meanwhile; may be null.
    void (*between)();
};

// Starts the threads: true when at least one did. Without them, each take
// works on its item itself.
bool start_work_pool(const pool_plan &plan);

bool work_pool_running();

// Items [0, count) may be worked on now; from one thread, with a count that
// only grows.
void add_pool_items(uint32_t count);

// No more items will come.
void end_pool_items();

// Returns once item `index` has its result: worked on here where no thread
// had begun it, else waited for while the caller works on items ahead. With
// a window, items come in order, each once, and each is handed over by
// pool_item_taken once its result is copied. False where the pool keeps no
// state for the item (no threads, or more items than it holds): the caller
// then works on it itself, where it wants the result.
bool take_pool_item(uint32_t index);

// With a window: item `index`'s result is copied, its place may take the
// item a window ahead.
void pool_item_taken(uint32_t index);

// Item `index` will be taken soon: its state is fetched into the cache.
void expect_pool_item(uint32_t index);

// Stops the threads and waits for them; then `untaken` for the items worked
// on and not taken.
void stop_work_pool();

// For a stop with the process about to end, from a thread that is not the
// pool's while the caller's works on no item: each thread finishes the item
// in its hands and takes no other; then `untaken` as above. No thread is
// joined and nothing is freed.
void stop_work_pool_for_good();

#endif
