#include "entry_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

// One result in the ring: `filled` is its entry's index + 1 once the result
// is there. Slot i % window holds entry i, and may take entry i + window only
// once entry i was taken.
struct pool_slot {
    std::atomic<uint32_t> filled{0};
    std::atomic<uint32_t> working_on{0};  // index + 1 of the entry whose work began here
    pooled_entry result;
    prior_state before;                   // what a write made ahead takes back
};

// Threads waiting for room are woken this often, not at every entry taken.
static constexpr uint32_t wake_every = pool_window / 4 ? pool_window / 4 : 1;

static struct {
    uint32_t count = 0;
    thread_start start = nullptr;
    entry_work work = nullptr;
    entry_undo undo = nullptr;
    std::unique_ptr<pool_slot[]> slots;
    std::atomic<pool_slot *> ahead{nullptr};  // the slots, as a signal handler finds them
    sigset_t blocked;                         // what the threads leave to the caller's
    uint32_t window = pool_window;    // how far ahead, as the descriptors allow
    std::atomic<uint32_t> next{0};    // the first entry nobody works on yet
    std::atomic<uint32_t> taken{0};   // entries handed over
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> busy{0};    // threads of the pool inside work_on
    std::vector<std::thread> threads;
} pool;

static void work_on(uint32_t index)
{
    pool_slot &slot = pool.slots[index % pool_window];
    slot.before.recorded.store(false);
    slot.working_on.store(index + 1);
    pool.work(index, &slot.result, &slot.before);
    slot.filled.store(index + 1, std::memory_order_release);
    slot.filled.notify_all();
}

// Waits until entry `index` has a free slot; false when the pool stops.
static bool wait_for_room(uint32_t index)
{
    for (;;) {
        uint32_t taken = pool.taken.load(std::memory_order_acquire);
        if (pool.stopping.load(std::memory_order_acquire))
            return false;
        if (index < taken + pool.window)
            return true;
        pool.taken.wait(taken, std::memory_order_acquire);
    }
}

// A thread takes a few entries at a time, so that threads seldom meet on
// the counter.
static constexpr uint32_t entries_claimed = 8;

static void worker()
{
    pool.start();
    for (;;) {
        uint32_t first = pool.next.fetch_add(entries_claimed, std::memory_order_relaxed);
        for (uint32_t index = first; index < first + entries_claimed; index++) {
            if (index >= pool.count || !wait_for_room(index))
                return;
            // Counted before stopping is looked at, so that whoever stops
            // the pool sees either this entry's work or none of it.
            pool.busy.fetch_add(1);
            if (pool.stopping.load()) {
                pool.busy.fetch_sub(1);
                return;
            }
            work_on(index);
            pool.busy.fetch_sub(1);
        }
    }
}

// Each entry written ahead holds a descriptor until its line is out: the
// soft limit is raised to the hard one, and the window shrinks to what is
// left of it beside the descriptors a run needs besides.
static uint32_t window_for_descriptors()
{
    const rlim_t kept_free = 256;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = {limit.rlim_max, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kept_free + pool_window)
        return pool_window;
    return limit.rlim_cur > kept_free ? static_cast<uint32_t>(limit.rlim_cur - kept_free) : 0;
}

void start_entry_pool(size_t count, unsigned threads, thread_start start, entry_work work,
                      entry_undo undo, const sigset_t *blocked)
{
    // A caller may end the process without taking every entry: the threads
    // stop first, before anything they use is torn down.
    static const bool stops_at_exit = atexit(stop_entry_pool) == 0;
    (void)stops_at_exit;
    stop_entry_pool();
    pool.count = static_cast<uint32_t>(count);
    pool.start = start;
    pool.work = work;
    pool.undo = undo;
    if (blocked != nullptr)
        pool.blocked = *blocked;
    else
        sigemptyset(&pool.blocked);
    pool.next.store(0);
    pool.taken.store(0);
    pool.stopping.store(false);
    pool.window = undo != nullptr ? window_for_descriptors() : pool_window;
    if (pool.window < 16)
        threads = 0;
    if (threads == 0)
        return;
    if (!pool.slots)
        pool.slots.reset(new pool_slot[pool_window]);
    for (size_t i = 0; i < pool_window; i++) {
        pool.slots[i].filled.store(0, std::memory_order_relaxed);
        pool.slots[i].working_on.store(0, std::memory_order_relaxed);
        pool.slots[i].before.recorded.store(false, std::memory_order_relaxed);
    }
    // The threads start with the signals blocked, so that none ever runs a
    // handler: the caller's thread takes them all.
    // The slots are where a signal handler finds them before the first
    // thread can write ahead.
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pool.blocked, &old_mask);
    pool.ahead.store(pool.slots.get());
    // Threads the system will not give are work the caller's thread does.
    try {
        for (unsigned i = 0; i < threads; i++)
            pool.threads.emplace_back(worker);
    } catch (const std::system_error &) {
    }
    if (pool.threads.empty()) {
        pool.ahead.store(nullptr);
        pool.slots.reset();
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

bool entry_pool_running()
{
    return !pool.threads.empty();
}

static void move_result(pool_slot &slot, pooled_entry *out, prior_state *before)
{
    *out = slot.result;
    slot.result.held = held_entry();
    before->recorded.store(slot.before.recorded.exchange(false));
    before->dev = slot.before.dev;
    before->ino = slot.before.ino;
    before->store = slot.before.store;
    before->mode = slot.before.mode;
    before->word = slot.before.word;
    before->written = slot.before.written;
    before->mode_after = slot.before.mode_after;
    before->value_state = slot.before.value_state;
    before->value.swap(slot.before.value);
}

void take_pooled_entry(size_t at, pooled_entry *out, prior_state *before)
{
    uint32_t index = static_cast<uint32_t>(at);
    before->recorded.store(false);
    if (!pool.slots) {
        pool.work(index, out, nullptr);
        return;
    }
    pool_slot &slot = pool.slots[index % pool_window];
    // The results ahead were written on other CPUs: their lines are on their
    // way while this one is copied.
    const uint32_t fetched_ahead = 8;
    pool_slot &ahead = pool.slots[(index + fetched_ahead) % pool_window];
    __builtin_prefetch(&ahead.filled);
    __builtin_prefetch(&ahead.result);
    for (;;) {
        uint32_t filled = slot.filled.load(std::memory_order_acquire);
        if (filled == index + 1)
            break;
        // While the entry wanted is still being worked on, work on the next.
        uint32_t next = pool.next.load(std::memory_order_relaxed);
        if (next < pool.count && next < index + pool.window) {
            if (pool.next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed))
                work_on(next);
            continue;
        }
        pool.taken.notify_all();
        slot.filled.wait(filled, std::memory_order_acquire);
    }
    // Of an entry that does not match, nothing else is looked at.
    if (slot.result.matches)
        move_result(slot, out, before);
    else
        out->matches = false;
    pool.taken.store(index + 1, std::memory_order_release);
    if ((index + 1) % wake_every == 0)
        pool.taken.notify_all();
}

// Puts back every write made ahead for an entry at or after `reached`, the
// first entry not handed over, and lets go of the entries they hold.
static void put_back_untaken(pool_slot *slots, uint32_t reached)
{
    for (size_t i = 0; i < pool_window; i++) {
        pool_slot &slot = slots[i];
        uint32_t working_on = slot.working_on.load();
        if (working_on == 0 || working_on - 1 < reached)
            continue;
        if (slot.before.recorded.exchange(false))
            pool.undo(slot.result, slot.before);
        release_held(&slot.result.held);
    }
}

void stop_entry_pool()
{
    if (pool.threads.empty())
        return;
    pool.stopping.store(true, std::memory_order_release);
    pool.taken.fetch_add(1, std::memory_order_release);  // so that waiting threads see a change
    pool.taken.notify_all();
    for (std::thread &thread : pool.threads)
        thread.join();
    pool.threads.clear();
    // Taken after the join: the count the joined threads saw last, less the
    // one added to wake them.
    put_back_untaken(pool.slots.get(), pool.taken.load() - 1);
    pool.ahead.store(nullptr);
    pool.slots.reset();
}

void stop_entry_pool_for_good()
{
    pool_slot *slots = pool.ahead.load();
    if (slots == nullptr)
        return;
    uint32_t reached = pool.taken.load();
    pool.stopping.store(true);
    pool.taken.notify_all();
    // Each thread finishes the entry in its hands; those that wait for room
    // or for names have none.
    while (pool.busy.load() != 0)
        sched_yield();
    put_back_untaken(slots, reached);
    pool.ahead.store(nullptr);
}
