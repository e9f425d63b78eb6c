#include "work_pool.h"

#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "thread_start.h"
#include "word_wait.h"

namespace {
enum : uint8_t { untouched, begun, done };
}

// An item's state is a byte in blocks that never move, made as items are
// added: a million items take 1 MiB. Items beyond the last block are worked
// on by the caller that takes them.
static constexpr unsigned block_bits = 14;
static constexpr uint32_t block_size = uint32_t{1} << block_bits;
static constexpr uint32_t block_count = 4096;
static constexpr uint32_t capacity = block_size * block_count;

// The count of items added, and this bit once no more will come.
static constexpr uint32_t no_more = uint32_t{1} << 31;

// A thread claims a few items at a time, so that threads seldom meet on the
// counter: fewer where a window holds them back.
static constexpr uint32_t items_claimed = 16;
static constexpr uint32_t items_claimed_in_window = 8;

static struct {
    pool_plan plan{};
    std::unique_ptr<std::unique_ptr<std::atomic<uint8_t>[]>[]> blocks;
    uint32_t added = 0;  // by the adding thread alone
    // Apart, as the adding thread writes the one, the threads the next and
    // the taker the last.
    alignas(64) std::atomic<uint32_t> published{0};  // `added` as the threads see it, with no_more
    alignas(64) std::atomic<uint32_t> next{0};       // the first item no thread has claimed
    alignas(64) std::atomic<uint32_t> taken{0};      // with a window: the items handed over
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> busy{0};  // threads of the pool inside an item's work
    // Who sleeps on which word, so that a change wakes nobody where nobody
    // sleeps: threads waiting for items and for room, and the taker waiting
    // for the item it names, woken by a count that moves when it is done.
    alignas(64) std::atomic<uint32_t> sleeping_for_items{0};
    std::atomic<uint32_t> sleeping_for_room{0};
    alignas(64) std::atomic<uint32_t> awaited{UINT32_MAX};
    std::atomic<uint32_t> awaited_done{0};
    std::vector<std::thread> threads;
    bool running = false;
    // Every thread, the caller's too, has a CPU of its own: a pause spent
    // waiting takes none from a thread that works.
    bool spins = false;
} pool;

// Pauses before a thread waiting for items sleeps (see claim_items).
static constexpr unsigned item_spins = 256;

// Waits that sleep without yielding: a thread that waits has nothing else to
// do, and a yield only takes CPU from those that have. Where what it waits
// for is most often microseconds away and every thread has a CPU, it pauses
// on its own that long first (`spins`). A sleeper counts itself before it
// looks at the word a last time, and a waker looks for sleepers after it
// changed the word, so that one of the two always sees
// the other.
static void sleep_while(std::atomic<uint32_t> &word, uint32_t seen, std::atomic<uint32_t> &sleepers,
                        unsigned spins = 0)
{
    for (unsigned spin = 0; spin < spins; spin++) {
        if (word.load(std::memory_order_acquire) != seen)
            return;
        pause_in_spin();
    }
    sleepers.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (word.load(std::memory_order_acquire) == seen)
        sleep_on_word(word, seen);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

static void wake(std::atomic<uint32_t> &word, const std::atomic<uint32_t> &sleepers, int count)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_relaxed) != 0)
        wake_on_word(word, count);
}

static std::atomic<uint8_t> &state_of(uint32_t index)
{
    return pool.blocks[index >> block_bits][index & (block_size - 1)];
}

// Whether this caller begins item `index`'s work: the first to ask does.
static bool begin(uint32_t index)
{
    uint8_t state = untouched;
    return state_of(index).compare_exchange_strong(state, begun, std::memory_order_acquire);
}

static void work_on(uint32_t index)
{
    pool.plan.work(index);
    state_of(index).store(done, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (pool.awaited.load(std::memory_order_relaxed) == index) {
        pool.awaited_done.fetch_add(1);
        wake_on_word(pool.awaited_done, 1);
    }
}

// The taker sleeps until item `index` is done, unless it is already. It is
// the one thread that all the others wait for, and the item it waits for is
// most often a few microseconds from done: where every thread has a CPU, it
// spins that long first, never yielding its CPU.
static constexpr unsigned taker_spins = 256;

static void sleep_until_done(uint32_t index)
{
    for (unsigned spin = 0; pool.spins && spin < taker_spins; spin++) {
        if (state_of(index).load(std::memory_order_acquire) == done)
            return;
        pause_in_spin();
    }
    uint32_t seen = pool.awaited_done.load(std::memory_order_acquire);
    pool.awaited.store(index, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (state_of(index).load(std::memory_order_acquire) != done)
        sleep_on_word(pool.awaited_done, seen);
    pool.awaited.store(UINT32_MAX, std::memory_order_relaxed);
}

// Waits until item `index` is within the window; false when the pool stops.
// Threads waiting for room are woken a quarter of the window at a time.
static bool wait_for_room(uint32_t index)
{
    if (pool.plan.window == 0)
        return !pool.stopping.load(std::memory_order_acquire);
    for (;;) {
        uint32_t taken = pool.taken.load(std::memory_order_acquire);
        if (pool.stopping.load(std::memory_order_acquire))
            return false;
        if (index < taken + pool.plan.window)
            return true;
        if (pool.plan.between != nullptr) {
            pool.plan.between();
            if (index < pool.taken.load(std::memory_order_acquire) + pool.plan.window)
                continue;
        }
        sleep_while(pool.taken, taken, pool.sleeping_for_room);
        // Each thread woken for room wakes the next, so that the taker pays
        // for one wake-up, not one a thread.
        if (index < pool.taken.load(std::memory_order_acquire) + pool.plan.window)
            wake(pool.taken, pool.sleeping_for_room, 1);
    }
}

// Claims up to items_claimed items that are added and nobody has claimed,
// as [*first, *last); waits while there are none. False when none will
// come. Threads waiting are woken one at a time, each waking the next while
// items are left, so that the adding thread pays for one wake-up a batch.
static bool claim_items(uint32_t *first, uint32_t *last)
{
    for (;;) {
        if (pool.stopping.load(std::memory_order_relaxed))
            return false;
        uint32_t published = pool.published.load(std::memory_order_acquire);
        uint32_t added = published & ~no_more;
        uint32_t next = pool.next.load(std::memory_order_relaxed);
        if (next < added) {
            uint32_t claimed = pool.plan.window != 0 ? items_claimed_in_window : items_claimed;
            uint32_t end = added - next < claimed ? added : next + claimed;
            if (!pool.next.compare_exchange_weak(next, end, std::memory_order_relaxed))
                continue;
            if (end < added)
                wake(pool.published, pool.sleeping_for_items, 1);
            *first = next;
            *last = end;
            return true;
        }
        if (published & no_more)
            return false;
        // Items come a batch of the directory at a time, often within
        // microseconds: a short spin saves the adder a wake-up.
        sleep_while(pool.published, published, pool.sleeping_for_items,
                    pool.spins ? item_spins : 0);
    }
}

static void worker()
{
    pool.plan.start(pool.plan.context);
    uint32_t first, last;
    while (claim_items(&first, &last)) {
        if (pool.plan.between != nullptr)
            pool.plan.between();
        for (uint32_t index = first; index < last; index++) {
            if (!wait_for_room(index))
                return;
            // Where items are handed back, counted before stopping is looked
            // at, so that whoever stops the pool for good sees either this
            // item's work or none of it. Elsewhere nobody waits for it.
            bool counted = pool.plan.untaken != nullptr;
            if (counted)
                pool.busy.fetch_add(1);
            if (pool.stopping.load(std::memory_order_acquire)) {
                if (counted)
                    pool.busy.fetch_sub(1);
                return;
            }
            if (begin(index))
                work_on(index);
            if (counted)
                pool.busy.fetch_sub(1);
        }
    }
}

bool start_work_pool(const pool_plan &plan)
{
    // A caller may end the process in the middle of a search: the threads
    // stop first, before anything they use is torn down.
    static const bool stops_at_exit = atexit(stop_work_pool) == 0;
    (void)stops_at_exit;
    stop_work_pool();
    pool.plan = plan;
    pool.added = 0;
    pool.published.store(0);
    pool.next.store(0);
    pool.taken.store(0);
    pool.stopping.store(false);
    pool.busy.store(0);
    pool.awaited.store(UINT32_MAX);
    if (plan.threads == 0)
        return false;
    pool.blocks.reset(new std::unique_ptr<std::atomic<uint8_t>[]>[block_count]);
    // The threads start with the signals blocked, so that none ever runs a
    // handler; threads the system will not give are work the caller does.
    start_threads(&pool.threads, plan.threads, [](unsigned) { worker(); }, plan.blocked);
    pool.running = !pool.threads.empty();
    pool.spins = pool.threads.size() < usable_cpus();
    if (!pool.running)
        pool.blocks.reset();
    return pool.running;
}

bool work_pool_running()
{
    return pool.running;
}

void add_pool_items(uint32_t count)
{
    if (!pool.running)
        return;
    uint32_t was = pool.added;
    if (count > capacity)
        count = capacity;
    while (pool.added < count) {
        auto &block = pool.blocks[pool.added >> block_bits];
        if (!block)
            block.reset(new std::atomic<uint8_t>[block_size]());
        uint32_t block_end = ((pool.added >> block_bits) + 1) << block_bits;
        pool.added = count < block_end ? count : block_end;
    }
    if (pool.added != was) {
        pool.published.store(pool.added, std::memory_order_release);
        wake(pool.published, pool.sleeping_for_items, 1);
    }
}

void end_pool_items()
{
    if (!pool.running)
        return;
    pool.published.fetch_or(no_more, std::memory_order_release);
    wake(pool.published, pool.sleeping_for_items, INT_MAX);
}

void expect_pool_item(uint32_t index)
{
    if (pool.running && index < pool.added)
        __builtin_prefetch(&state_of(index));
}

// While item `index` is worked on elsewhere, the caller works on the next
// item nobody has claimed, within the window: true when it did.
static bool help_ahead(uint32_t index)
{
    uint32_t added = pool.published.load(std::memory_order_acquire) & ~no_more;
    uint32_t next = pool.next.load(std::memory_order_relaxed);
    if (next >= added || (pool.plan.window != 0 && next >= index + pool.plan.window))
        return false;
    if (pool.next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed) && begin(next))
        work_on(next);
    return true;
}

bool take_pool_item(uint32_t index)
{
    bool kept = pool.running && index < pool.added;
    if (kept && begin(index)) {
        work_on(index);
    } else if (kept) {
        std::atomic<uint8_t> &state = state_of(index);
        for (uint8_t now = state.load(std::memory_order_acquire); now != done;
             now = state.load(std::memory_order_acquire)) {
            if (pool.plan.window != 0 && help_ahead(index))
                continue;
            wake(pool.taken, pool.sleeping_for_room, 1);
            sleep_until_done(index);
        }
    }
    return kept;
}

void pool_item_taken(uint32_t index)
{
    if (pool.plan.window == 0 || !pool.running)
        return;
    pool.taken.store(index + 1, std::memory_order_release);
    if ((index + 1) % (pool.plan.window / 4 + 1) == 0)
        wake(pool.taken, pool.sleeping_for_room, 1);
}

// The items worked on and not taken: with a window, those from `reached`,
// the first not taken, to the last claimed.
static void hand_back_untaken(uint32_t reached)
{
    if (pool.plan.untaken == nullptr || pool.plan.window == 0)
        return;
    uint32_t end = pool.next.load();
    if (end > pool.added)
        end = pool.added;
    for (uint32_t index = reached; index < end; index++) {
        if (state_of(index).load(std::memory_order_acquire) == done)
            pool.plan.untaken(index);
    }
}

// Every thread sees the stop, also one waiting for items or for room: the
// values they sleep on change. Returns the items taken before.
static uint32_t wake_all_to_stop()
{
    uint32_t reached = pool.taken.load();
    pool.stopping.store(true, std::memory_order_release);
    pool.published.fetch_or(no_more, std::memory_order_release);
    wake(pool.published, pool.sleeping_for_items, INT_MAX);
    pool.taken.store(reached + 0x40000000, std::memory_order_release);
    wake(pool.taken, pool.sleeping_for_room, INT_MAX);
    return reached;
}

void stop_work_pool()
{
    if (!pool.running)
        return;
    uint32_t reached = wake_all_to_stop();
    for (std::thread &thread : pool.threads)
        thread.join();
    pool.threads.clear();
    hand_back_untaken(reached);
    pool.blocks.reset();
    pool.running = false;
}

void stop_work_pool_for_good()
{
    if (!pool.running)
        return;
    uint32_t reached = wake_all_to_stop();
    while (pool.busy.load() != 0)
        sched_yield();
    hand_back_untaken(reached);
}
