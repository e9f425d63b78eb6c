#include "entry_pool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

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
} entries;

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
    if (undo != nullptr)
        make_room_for_descriptors(entries.window);
    // A listing writes nothing ahead: nothing is handed back.
    pool_plan plan{threads, start, context, work_on, entries.window, undo != nullptr ? hand_back : nullptr,
                   blocked};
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

void stop_entry_pool()
{
    if (!entry_pool_running())
        return;
    stop_work_pool();
    entries.slots.reset();
}

void stop_entry_pool_for_good()
{
    if (entry_pool_running())
        stop_work_pool_for_good();
}
