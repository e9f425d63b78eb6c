// The entries of a big directory sorted on several threads come out as one
// sort would give them, for counts that split into unequal parts.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include "parallel_sort.h"

static dir_listing random_listing(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    dir_listing listing;
    for (size_t i = 0; i < count; i++) {
        // Short names over a few letters: many share long prefixes.
        std::string name(1 + random() % 12, 'a');
        for (char &c : name)
            c = static_cast<char>('a' + random() % 3);
        name += std::to_string(i);
        dir_entry entry{};
        entry.name_offset = listing.names.add(name.c_str());
        listing.entries.push_back(entry);
    }
    return listing;
}

TEST(ParallelSort, SameOrderAsOneSort)
{
    for (size_t count : {0u, 1u, 1000u, 32767u, 32768u, 100003u, 262147u}) {
        dir_listing listing = random_listing(count, static_cast<unsigned>(count));
        std::vector<uint32_t> expected;
        for (const dir_entry &e : listing.entries)
            expected.push_back(e.name_offset);
        const name_blocks &names = listing.names;
        std::sort(expected.begin(), expected.end(), [&names](uint32_t a, uint32_t b) {
            return strcmp(names.at(a), names.at(b)) < 0;
        });
        sort_entries(&listing);
        ASSERT_EQ(listing.entries.size(), count);
        for (size_t i = 0; i < count; i++)
            ASSERT_EQ(listing.entries[i].name_offset, expected[i]) << count << " at " << i;
    }
}
