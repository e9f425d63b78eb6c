// The 8.3 names of a sorted listing, given on a thread of their own while the
// search already works on its first entries: an entry's name is read only
// once it is given, and names are given in the listing's order.
#ifndef MORVEX_NAMES_BEHIND_H
#define MORVEX_NAMES_BEHIND_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <thread>

class names_behind {
public:
    // Runs `name_all(context, this)` on a thread, or here where no thread
    // starts; it tells given() as names are given.
    void start(void (*name_all)(void *context, names_behind *behind), void *context);

    // Entries 0 to `count` - 1 have their final names.
    void given(size_t count);

    // Waits until entry `index` has its name.
    void wait_for(size_t index) const
    {
        if (index >= given_.load(std::memory_order_acquire))
            wait_slowly(index);
    }

    // Waits for the thread; then every name is given.
    void finish();

    ~names_behind() { finish(); }

private:
    void wait_slowly(size_t index) const;

    std::atomic<uint32_t> given_{UINT32_MAX};
    std::thread thread_;
};

#endif
