#include "early_words.h"

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum : uint8_t { untouched, taken_up, filled };

// One entry, at its place in the order read: its slot never moves, so that
// a thread fills it while more entries are added. Twelve bytes: a million
// entries take 12 MiB.
struct early_slot {
    uint32_t name_offset;
    uint32_t dos_size;
    int16_t word;
    uint8_t read_error;  // errno of a failed read: the system's, all below 256
    std::atomic<uint8_t> state{untouched};
};

}  // namespace

static_assert(sizeof(early_slot) == 12, "twelve bytes an entry");

// Slots come in blocks; beyond the last one the search reads its entries
// itself, as it reaches them.
static constexpr unsigned block_bits = 14;
static constexpr uint32_t block_size = uint32_t{1} << block_bits;
static constexpr uint32_t block_count = 4096;
static constexpr uint32_t slot_capacity = block_size * block_count;

// The count of entries added, and this bit once no more will come.
static constexpr uint32_t no_more = uint32_t{1} << 31;

// A thread takes a few entries at a time, so that threads seldom meet on
// the counter.
static constexpr uint32_t entries_claimed = 16;

static struct {
    early_work work = nullptr;
    thread_start start = nullptr;
    const dir_listing *listing = nullptr;
    std::unique_ptr<std::unique_ptr<early_slot[]>[]> blocks;
    uint32_t added = 0;                 // by the reading thread alone
    // Apart, as the reading thread writes the one and the threads the other.
    alignas(64) std::atomic<uint32_t> published{0};  // `added` as the threads see it, with no_more
    alignas(64) std::atomic<uint32_t> next{0};       // the first entry no thread has claimed
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    bool running = false;
} early;

static early_slot &slot_of(uint32_t index)
{
    return early.blocks[index >> block_bits][index & (block_size - 1)];
}

// Claims up to entries_claimed entries that are added and nobody has
// claimed, as [*first, *last); waits while there are none. False when none
// will come. Threads waiting are woken one at a time, each waking the next
// while entries are left, so that the thread reading the directory pays for
// one wake-up a batch, not one a thread.
static bool claim_entries(uint32_t *first, uint32_t *last)
{
    for (;;) {
        if (early.stopping.load(std::memory_order_relaxed))
            return false;
        uint32_t published = early.published.load(std::memory_order_acquire);
        uint32_t added = published & ~no_more;
        uint32_t next = early.next.load(std::memory_order_relaxed);
        if (next < added) {
            uint32_t end = added - next < entries_claimed ? added : next + entries_claimed;
            if (!early.next.compare_exchange_weak(next, end, std::memory_order_relaxed))
                continue;
            if (end < added)
                early.published.notify_one();
            *first = next;
            *last = end;
            return true;
        }
        if (published & no_more)
            return false;
        early.published.wait(published, std::memory_order_acquire);
    }
}

static void worker()
{
    early.start();
    uint32_t first, last;
    while (claim_entries(&first, &last)) {
        for (uint32_t index = first; index < last; index++) {
            early_slot &slot = slot_of(index);
            uint8_t state = untouched;
            if (!slot.state.compare_exchange_strong(state, taken_up, std::memory_order_acquire))
                continue;
            early_word result;
            early.work(early.listing->names.at(slot.name_offset), &result);
            slot.word = result.word;
            slot.dos_size = result.dos_size;
            slot.read_error = static_cast<uint8_t>(result.read_error);
            slot.state.store(filled, std::memory_order_release);
            slot.state.notify_all();
        }
    }
}

bool start_early_words(unsigned threads, thread_start start, early_work work,
                       const dir_listing *listing)
{
    // A caller may end the process in the middle of a listing: the threads
    // stop first, before anything they use is torn down.
    static const bool stops_at_exit = atexit(stop_early_words) == 0;
    (void)stops_at_exit;
    stop_early_words();
    early.work = work;
    early.start = start;
    early.listing = listing;
    early.blocks.reset(new std::unique_ptr<early_slot[]>[block_count]);
    early.added = 0;
    early.published.store(0);
    early.next.store(0);
    early.stopping.store(false);
    try {
        for (unsigned i = 0; i < threads; i++)
            early.threads.emplace_back(worker);
    } catch (const std::system_error &) {
    }
    early.running = !early.threads.empty();
    if (!early.running)
        early.blocks.reset();
    return early.running;
}

bool early_words_running()
{
    return early.running;
}

void add_early_entries(const dir_listing &listing)
{
    if (!early.running)
        return;
    size_t read = listing.entries.size();
    uint32_t was = early.added;
    while (early.added < read && early.added < slot_capacity) {
        std::unique_ptr<early_slot[]> &block = early.blocks[early.added >> block_bits];
        if (!block)
            block.reset(new early_slot[block_size]);
        slot_of(early.added).name_offset = listing.entries[early.added].name_offset;
        early.added++;
    }
    if (early.added != was) {
        early.published.store(early.added, std::memory_order_release);
        early.published.notify_one();
    }
}

void end_early_entries()
{
    if (!early.running)
        return;
    early.published.fetch_or(no_more, std::memory_order_release);
    early.published.notify_all();
}

void expect_early_word(const dir_entry &entry)
{
    if (early.running && entry.read_index < early.added)
        __builtin_prefetch(&slot_of(entry.read_index));
}

void take_early_word(const dir_entry &entry, early_word *out)
{
    uint32_t index = entry.read_index;
    if (!early.running || index >= early.added) {
        early.work(early.listing->names.at(entry.name_offset), out);
        return;
    }
    early_slot &slot = slot_of(index);
    uint8_t state = untouched;
    if (slot.state.compare_exchange_strong(state, taken_up, std::memory_order_acquire)) {
        early.work(early.listing->names.at(entry.name_offset), out);
        return;
    }
    while (state != filled) {
        slot.state.wait(state, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
    }
    out->word = slot.word;
    out->dos_size = slot.dos_size;
    out->read_error = slot.read_error;
}

void stop_early_words()
{
    if (!early.running)
        return;
    early.stopping.store(true);
    early.published.fetch_or(no_more, std::memory_order_release);
    early.published.notify_all();
    for (std::thread &thread : early.threads)
        thread.join();
    early.threads.clear();
    early.blocks.reset();
    early.running = false;
}
