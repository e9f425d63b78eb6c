/*
 * Holds changed entries in a fixed ring until their output lines are delivered, so that a stop can
 * still undo them. New entries go in at the end, and a full ring is flushed whole before it takes
 * another. The undo walks the same ring backwards, and the line numbers decide which changes still
 * count.
 */
#include "undelivered.h"

#include <sys/resource.h>

#include "line_output.h"

// Each entry kept holds two descriptors: a ring this small fits the room a
// run keeps beside its pool, and none is kept where descriptors are few.
static constexpr unsigned ring_size = 32;
static constexpr rlim_t descriptors_for_ring = 1024;

struct kept_entry {
    held_entry held;
    prior_state before;
    uint64_t line;
};

static struct {
    kept_entry entries[ring_size];
    unsigned count = 0;
    int capacity = -1;  // until asked
} kept;

static unsigned ring_capacity()
{
    // Asked once, then cached: a limit of 1024 or more gives 32 slots; 256, or a failed query,
    // gives 0.
    if (kept.capacity < 0) {
        struct rlimit limit;
        kept.capacity = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                                (limit.rlim_cur == RLIM_INFINITY ||
                                 limit.rlim_cur >= descriptors_for_ring)
                            ? ring_size
                            : 0;
    }
    return static_cast<unsigned>(kept.capacity);
}

static void move_prior(prior_state *from, prior_state *to)
{
    to->dev = from->dev;
    to->ino = from->ino;
    to->store = from->store;
    to->mode = from->mode;
    to->word = from->word;
    to->written = from->written;
    to->mode_after = from->mode_after;
    to->value_state = from->value_state;
    to->value.swap(from->value);
    // Moved last, so the copy counts as recorded only once its other fields are filled.
    to->recorded.store(from->recorded.exchange(false));
}

void deliver_kept()
{
    if (kept.count == 0)
        return;
    // The newest number covers the earlier entries, so callers must add them in ascending line
    // order.
    hand_over_lines(kept.entries[kept.count - 1].line);
    for (unsigned i = 0; i < kept.count; i++) {
        release_held(&kept.entries[i].held);
        kept.entries[i].before.recorded.store(false);
    }
    kept.count = 0;
}

void keep_until_delivered(held_entry *held, prior_state *before, uint64_t line)
{
    // With no ring, the line goes out now and the entry is released below.
    if (lines_delivered() < line && ring_capacity() == 0)
        hand_over_lines(line);
    if (lines_delivered() >= line || ring_capacity() == 0) {
        release_held(held);
        before->recorded.store(false);
        return;
    }
    if (kept.count == ring_capacity())
        deliver_kept();
    kept_entry &entry = kept.entries[kept.count];
    entry.held = *held;
    *held = held_entry();
    move_prior(before, &entry.before);
    entry.line = line;
    // Counted only once filled, so the undo loop never reads a partial slot.
    kept.count++;
}

void put_back_undelivered()
{
    uint64_t delivered = lines_delivered();
    for (unsigned i = kept.count; i-- > 0;) {
        const kept_entry &entry = kept.entries[i];
        if (entry.before.recorded.load() && delivered < entry.line)
            put_back_held(entry.held, entry.before);
    }
}
