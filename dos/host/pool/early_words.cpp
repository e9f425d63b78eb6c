#include "early_words.h"

#include <memory>

#include "stop_watch.h"
#include "work_pool.h"

namespace {

// One entry, at its place in the order read: its slot never moves, so that
// a thread fills it while more entries are added. Eleven bytes: a million
// entries take 11 MiB, beside the pool's byte of state.
struct early_slot {
    uint32_t name_offset;
    uint32_t dos_size;
    int16_t word;
    uint8_t read_error;  // errno of a failed read: the system's, all below 256
} __attribute__((packed));

}  // namespace

static_assert(sizeof(early_slot) == 11, "eleven bytes an entry");

// Slots come in blocks; beyond the last one the search reads its entries
// itself, as it reaches them.
static constexpr unsigned block_bits = 14;
static constexpr uint32_t block_size = uint32_t{1} << block_bits;
static constexpr uint32_t block_count = 4096;
static constexpr uint32_t slot_capacity = block_size * block_count;

static struct {
    void *context = nullptr;
    early_work work = nullptr;
    const dir_listing *listing = nullptr;
    std::unique_ptr<std::unique_ptr<early_slot[]>[]> blocks;
    uint32_t added = 0;  // by the reading thread alone
    bool running = false;
} early;

static early_slot &slot_of(uint32_t index)
{
    return early.blocks[index >> block_bits][index & (block_size - 1)];
}

static void work_on(uint32_t index)
{
    early_slot &slot = slot_of(index);
    early_word result;
    early.work(early.context, early.listing->names.at(slot.name_offset), &result);
    slot.word = result.word;
    slot.dos_size = result.dos_size;
    slot.read_error = static_cast<uint8_t>(result.read_error);
}

bool start_early_words(unsigned threads, void *context, thread_start start, early_work work,
                       const dir_listing *listing)
{
    stop_early_words();
    early.context = context;
    early.work = work;
    early.listing = listing;
    early.blocks.reset(new std::unique_ptr<early_slot[]>[block_count]);
    early.added = 0;
    pool_plan plan{threads, start, context, work_on, 0, nullptr, stop_signal_set(), nullptr};
    early.running = start_work_pool(plan);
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
    if (early.added != was)
        add_pool_items(early.added);
}

void end_early_entries()
{
    if (early.running)
        end_pool_items();
}

void expect_early_word(const dir_entry &entry)
{
    if (early.running && entry.read_index < early.added) {
        __builtin_prefetch(&slot_of(entry.read_index));
        expect_pool_item(entry.read_index);
    }
}

void take_early_word(const dir_entry &entry, early_word *out)
{
    uint32_t index = entry.read_index;
    if (!early.running || index >= early.added || !take_pool_item(index)) {
        early.work(early.context, early.listing->names.at(entry.name_offset), out);
        return;
    }
    const early_slot &slot = slot_of(index);
    out->word = slot.word;
    out->dos_size = slot.dos_size;
    out->read_error = slot.read_error;
}

void stop_early_words()
{
    if (!early.running)
        return;
    stop_work_pool();
    early.blocks.reset();
    early.running = false;
}
