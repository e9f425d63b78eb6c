#include "parallel_sort.h"

#include <string.h>

#include <algorithm>
#include <system_error>
#include <thread>

// Below this a single thread sorts faster than threads can start.
static constexpr size_t fewest_parallel = 32768;
static constexpr unsigned most_parts = 8;

namespace {

struct by_name {
    const name_blocks *names;
    bool operator()(const dir_entry &a, const dir_entry &b) const
    {
        return strcmp(names->at(a.name_offset), names->at(b.name_offset)) < 0;
    }
};

// Runs job(i) for i in [0, count) on threads, the last one on the caller's;
// a thread the system will not give is a job the caller runs.
template <typename Job>
void side_by_side(unsigned count, Job job)
{
    std::vector<std::thread> threads;
    unsigned i = 0;
    try {
        for (; i + 1 < count; i++)
            threads.emplace_back(job, i);
    } catch (const std::system_error &) {
    }
    for (; i < count; i++)
        job(i);
    for (std::thread &thread : threads)
        thread.join();
}

}  // namespace

void sort_entries(dir_listing *listing)
{
    std::vector<dir_entry> &entries = listing->entries;
    by_name less{&listing->names};
    size_t count = entries.size();
    unsigned parts = std::min(most_parts, std::max(1u, std::thread::hardware_concurrency()));
    if (count < fewest_parallel || parts < 2) {
        std::sort(entries.begin(), entries.end(), less);
        return;
    }
    // Part k is [bounds[k], bounds[k + 1]).
    std::vector<size_t> bounds(parts + 1);
    for (unsigned k = 0; k <= parts; k++)
        bounds[k] = count * k / parts;
    side_by_side(parts, [&](unsigned k) {
        std::sort(entries.begin() + bounds[k], entries.begin() + bounds[k + 1], less);
    });
    std::vector<dir_entry> merged(count);
    std::vector<dir_entry> *from = &entries, *to = &merged;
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
    if (from != &entries)
        entries.swap(merged);
}
