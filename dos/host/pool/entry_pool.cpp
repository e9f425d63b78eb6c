#include "entry_pool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "work_pool.h"

// One result in the ring: slot i % window holds entry i, and takes entry
// i + window only once entry i was taken, which the pool's window keeps.
struct pool_slot {
    pooled_entry result;
    prior_state before;  // what a write made ahead takes back
};

static struct {
    void *context = nullptr;
    entry_work work = nullptr;
    entry_undo undo = nullptr;
    uint32_t window = pool_window;  // how far ahead, as the descriptors allow
    std::unique_ptr<pool_slot[]> slots;
    bool threads_close = false;  // the threads close what the taker lets go
} entries;

// The descriptors of entries let go, closed by the pool's threads: a close
// takes the lock of the table that they share and releases the file, work
// the thread that prints would otherwise do for every entry while the
// threads wait for room. The taker gathers a batch and hands it over; what
// waits is bounded, within the descriptors the window leaves free. With
// few threads, each as busy as the taker, the taker closes them itself.
static constexpr unsigned fewest_threads_closing = 4;
static constexpr size_t closes_a_batch = 32;
static constexpr size_t closes_waiting_most = 128;

static struct {
    std::mutex lock;
    std::vector<int> waiting;  // under `lock`
    std::mutex closer;         // held by the one thread closing
    std::atomic<bool> any{false};
    std::vector<int> batch;  // the taker's own
} closing;

// Closes `fds`, those with numbers one after another in one call: the
// table gives out the lowest numbers free, so that most are.
static void close_all(std::vector<int> *fds)
{
    std::sort(fds->begin(), fds->end());
    for (size_t i = 0; i < fds->size();) {
        size_t j = i + 1;
        while (j < fds->size() && (*fds)[j] == (*fds)[j - 1] + 1)
            j++;
        if (j - i == 1 || close_range(static_cast<unsigned>((*fds)[i]),
                                      static_cast<unsigned>((*fds)[j - 1]), 0) != 0) {
            for (size_t k = i; k < j; k++)
                close((*fds)[k]);
        }
        i = j;
    }
    fds->clear();
}

// One thread closes at a time: closes on many would only meet each other
// and the opens on the table's lock.
static void close_waiting()
{
    if (!closing.any.load(std::memory_order_relaxed))
        return;
    std::unique_lock<std::mutex> alone(closing.closer, std::try_to_lock);
    if (!alone.owns_lock())
        return;
    thread_local std::vector<int> mine;
    {
        std::lock_guard<std::mutex> held(closing.lock);
        mine.swap(closing.waiting);
        closing.any.store(false, std::memory_order_relaxed);
    }
    close_all(&mine);
}

static void hand_over_batch()
{
    {
        std::lock_guard<std::mutex> held(closing.lock);
        if (closing.waiting.size() + closing.batch.size() <= closes_waiting_most) {
            closing.waiting.insert(closing.waiting.end(), closing.batch.begin(),
                                   closing.batch.end());
            closing.any.store(true, std::memory_order_relaxed);
            closing.batch.clear();
            return;
        }
    }
    close_all(&closing.batch);
}

// With the threads joined: whatever is left is closed here.
static void close_left_over()
{
    closing.batch.insert(closing.batch.end(), closing.waiting.begin(), closing.waiting.end());
    closing.waiting.clear();
    closing.any.store(false);
    close_all(&closing.batch);
}

static pool_slot &slot_of(uint32_t index)
{
    return entries.slots[index % entries.window];
}

static void work_on(uint32_t index)
{
    pool_slot &slot = slot_of(index);
    slot.before.recorded.store(false);
    entries.work(entries.context, index, &slot.result, &slot.before);
}

// An entry worked on ahead and never taken: its write goes back, and the
// entry it holds is let go.
static void hand_back(uint32_t index)
{
    pool_slot &slot = slot_of(index);
    if (slot.before.recorded.exchange(false))
        entries.undo(entries.context, slot.result, slot.before);
    release_held(&slot.result.held);
}

// Each entry written ahead holds two descriptors until its line is out: the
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
    const rlim_t per_entry = 2;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kept_free + per_entry * pool_window)
        return pool_window;
    return limit.rlim_cur > kept_free
               ? static_cast<uint32_t>((limit.rlim_cur - kept_free) / per_entry)
               : 0;
}

// The table of descriptors grows in one step to hold what the window will
// hold: a table that threads share waits for an RCU grace period each time
// it doubles, which the threads would otherwise pay for one doubling after
// another while they work ahead.
static void make_room_for_descriptors(uint32_t window)
{
    int any = open("/", O_PATH | O_CLOEXEC);
    if (any < 0)
        return;
    int high = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(2 * window + 64));
    if (high >= 0)
        close(high);
    close(any);
}

void start_entry_pool(size_t count, unsigned threads, void *context, thread_start start,
                      entry_work work, entry_undo undo, const sigset_t *blocked)
{
    stop_entry_pool();
    entries.context = context;
    entries.work = work;
    entries.undo = undo;
    entries.window = undo != nullptr ? window_for_descriptors() : pool_window;
    if (entries.window < 16)
        threads = 0;
    if (threads == 0)
        return;
    entries.slots.reset(new pool_slot[entries.window]);
    entries.threads_close = undo != nullptr && threads >= fewest_threads_closing;
    if (undo != nullptr)
        make_room_for_descriptors(entries.window);
    // A listing writes nothing ahead: nothing is handed back.
    pool_plan plan{threads,
                   start,
                   context,
                   work_on,
                   entries.window,
                   undo != nullptr ? hand_back : nullptr,
                   blocked,
                   entries.threads_close ? close_waiting : nullptr};
    if (!start_work_pool(plan)) {
        entries.slots.reset();
        return;
    }
    add_pool_items(static_cast<uint32_t>(count));
    end_pool_items();
}

bool entry_pool_running()
{
    return entries.slots != nullptr && work_pool_running();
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
    if (!entry_pool_running() || !take_pool_item(index)) {
        entries.work(entries.context, index, out, nullptr);
        pool_item_taken(index);
        return;
    }
    pool_slot &slot = slot_of(index);
    // The results ahead were written on other CPUs: their lines are on their
    // way while this one is copied.
    __builtin_prefetch(&slot_of(index + 8).result);
    // Of an entry that does not match, nothing else is looked at.
    if (slot.result.matches)
        move_result(slot, out, before);
    else
        out->matches = false;
    pool_item_taken(index);
}

void let_go_of_entry(held_entry *held)
{
    if (!entries.threads_close || !entry_pool_running()) {
        release_held(held);
        return;
    }
    if (held->path_fd >= 0)
        closing.batch.push_back(held->path_fd);
    if (held->fd >= 0)
        closing.batch.push_back(held->fd);
    held->path_fd = -1;
    held->fd = -1;
    release_held(held);
    if (closing.batch.size() >= closes_a_batch)
        hand_over_batch();
}

void stop_entry_pool()
{
    if (!entry_pool_running())
        return;
    stop_work_pool();
    entries.slots.reset();
    close_left_over();
    entries.threads_close = false;
}

void stop_entry_pool_for_good()
{
    if (entry_pool_running())
        stop_work_pool_for_good();
}
