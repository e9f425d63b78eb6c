#include "parallel_sort.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <thread>

#include "thread_start.h"

// Below this a single thread sorts faster than threads can start.
static constexpr size_t fewest_parallel = 32768;
static constexpr unsigned most_parts = 8;

namespace {

// An entry as it is sorted: the eight bytes of its name from some depth as
// one number, so that most comparisons read no name, and where the entry
// stands in the listing. Names of equal first eight bytes are ordered by the
// next eight, read once for each such entry, and so on; `key` holds the
// first eight again once they are.
struct sort_key {
    uint64_t key;
    uint32_t name_offset;
    uint32_t entry;
};

// The bytes of `name` from its start, most significant first, NULs past its
// end: numbers in the byte order of the names.
uint64_t key_of(const char *name)
{
    uint64_t key = 0;
    for (unsigned i = 0; i < 8 && name[i] != '\0'; i++)
        key |= uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
    return key;
}

// Two keys that agree go on to the names' next bytes only where all eight
// were name bytes: else both names end there and are the same.
bool goes_on(uint64_t key) { return (key & 0xFF) != 0; }

void sort_by_keys(sort_key *first, sort_key *last, const name_blocks &names, size_t depth)
{
    std::sort(first, last, [](const sort_key &a, const sort_key &b) { return a.key < b.key; });
    for (sort_key *run = first; run != last;) {
        sort_key *end = run + 1;
        while (end != last && end->key == run->key)
            end++;
        if (end - run > 1 && goes_on(run->key)) {
            uint64_t key = run->key;
            for (sort_key *k = run; k != end; k++)
                k->key = key_of(names.at(k->name_offset) + depth + 8);
            sort_by_keys(run, end, names, depth + 8);
            for (sort_key *k = run; k != end; k++)
                k->key = key;
        }
        run = end;
    }
}

struct by_name {
    const name_blocks &names;
    bool operator()(const sort_key &a, const sort_key &b) const
    {
        if (a.key != b.key)
            return a.key < b.key;
        return goes_on(a.key) &&
               strcmp(names.at(a.name_offset) + 8, names.at(b.name_offset) + 8) < 0;
    }
};

// Runs job(i) for i in [0, count) on threads, the last one on the caller's;
// a thread the system will not give is a job the caller runs.
template <typename Job>
void side_by_side(unsigned count, Job job)
{
    std::vector<std::thread> threads;
    unsigned i = count > 0 ? start_threads(&threads, count - 1, job, nullptr) : 0;
    for (; i < count; i++)
        job(i);
    for (std::thread &thread : threads)
        thread.join();
}

// Puts each entry where its key stands: the order alone is kept and the keys
// let go first, so that the entries and their keys are not held twice over.
// The entries are fetched in any order, independently, so that the reads
// overlap.
void place_entries(std::vector<dir_entry> &entries, std::vector<sort_key> &keys)
{
    std::vector<uint32_t> order(keys.size());
    for (size_t i = 0; i < keys.size(); i++)
        order[i] = keys[i].entry;
    keys = std::vector<sort_key>();
    std::vector<dir_entry> placed(entries.size());
    for (size_t i = 0; i < order.size(); i++)
        placed[i] = entries[order[i]];
    entries.swap(placed);
}

}  // namespace

void sort_entries(dir_listing *listing)
{
    std::vector<dir_entry> &entries = listing->entries;
    const name_blocks &names = listing->names;
    size_t count = entries.size();
    if (count < 2)
        return;
    std::vector<sort_key> keys(count);
    for (size_t i = 0; i < count; i++)
        keys[i] = {key_of(names.at(entries[i].name_offset)), entries[i].name_offset,
                   static_cast<uint32_t>(i)};

    unsigned parts = std::min(most_parts, usable_cpus());
    if (count < fewest_parallel || parts < 2) {
        sort_by_keys(keys.data(), keys.data() + count, names, 0);
        place_entries(entries, keys);
        return;
    }
    // Part k is [bounds[k], bounds[k + 1]).
    std::vector<size_t> bounds(parts + 1);
    for (unsigned k = 0; k <= parts; k++)
        bounds[k] = count * k / parts;
    side_by_side(parts, [&](unsigned k) {
        sort_by_keys(keys.data() + bounds[k], keys.data() + bounds[k + 1], names, 0);
    });
    by_name less{names};
    std::vector<sort_key> merged(count);
    std::vector<sort_key> *from = &keys, *to = &merged;
    for (size_t width = 1; width < parts; width *= 2) {
        unsigned pairs = static_cast<unsigned>((parts + 2 * width - 1) / (2 * width));
        side_by_side(pairs, [&](unsigned p) {
            size_t first = bounds[p * 2 * width];
            size_t middle = bounds[std::min<size_t>(p * 2 * width + width, parts)];
            size_t last = bounds[std::min<size_t>(p * 2 * width + 2 * width, parts)];
            std::merge(from->begin() + first, from->begin() + middle, from->begin() + middle,
                       from->begin() + last, to->begin() + first, less);
        });
        std::swap(from, to);
    }
    if (from != &keys)
        keys.swap(merged);
    merged = std::vector<sort_key>();
    place_entries(entries, keys);
}
