// The entries of a big directory sorted on several threads come out as one
// sort would give them, for counts that split into unequal parts, and for
// names that share long starts, end at the eighth or sixteenth byte, or hold
// bytes above 0x7F.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include "parallel_sort.h"

static std::string short_name_over_few_letters(std::mt19937 &random, size_t i)
{
    // Short names over a few letters: many share long prefixes.
    std::string name(1 + random() % 12, 'a');
    for (char &c : name)
        c = static_cast<char>('a' + random() % 3);
    return name + std::to_string(i);
}

static std::string long_name_on_shared_starts(std::mt19937 &random, size_t i)
{
    static const char *starts[] = {"Meeting notes 000", "Meeting notes 00", "Meeting ", "Meeting",
                                   "\xC3\xA9t\xC3\xA9 2024 ", "IMG_2024", ""};
    std::string name = starts[random() % 7];
    for (size_t n = random() % 20; n > 0; n--)
        name += "a0\xFF\x80~ "[random() % 6];
    return name + std::to_string(i) + (i % 2 ? "" : "x");
}

static dir_listing random_listing(size_t count, unsigned seed,
                                  std::string (*make_name)(std::mt19937 &, size_t))
{
    std::mt19937 random(seed);
    dir_listing listing;
    for (size_t i = 0; i < count; i++) {
        std::string name = make_name(random, i);
        dir_entry entry{};
        entry.name_offset = listing.names.add(name.c_str());
        listing.entries.push_back(entry);
    }
    return listing;
}

TEST(ParallelSort, SameOrderAsOneSort)
{
    for (auto make_name : {short_name_over_few_letters, long_name_on_shared_starts})
    for (size_t count : {0u, 1u, 2u, 1000u, 32767u, 32768u, 100003u, 262147u}) {
        dir_listing listing = random_listing(count, static_cast<unsigned>(count), make_name);
        std::vector<uint32_t> expected;
        for (const dir_entry &e : listing.entries)
            expected.push_back(e.name_offset);
        const name_blocks &names = listing.names;
        std::sort(expected.begin(), expected.end(), [&names](uint32_t a, uint32_t b) {
            return strcmp(names.at(a), names.at(b)) < 0;
        });
        ASSERT_EQ(std::adjacent_find(expected.begin(), expected.end(),
                                     [&names](uint32_t a, uint32_t b) {
                                         return strcmp(names.at(a), names.at(b)) == 0;
                                     }),
                  expected.end());  // names are unique, as in a directory
        sort_entries(&listing);
        ASSERT_EQ(listing.entries.size(), count);
        for (size_t i = 0; i < count; i++)
            ASSERT_EQ(listing.entries[i].name_offset, expected[i]) << count << " at " << i;
    }
}
