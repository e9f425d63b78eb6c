#include "names_behind.h"

#include <system_error>

void names_behind::start(void (*name_all)(void *context, names_behind *behind), void *context)
{
    finish();
    given_.store(0, std::memory_order_release);
    try {
        thread_ = std::thread(name_all, context, this);
    } catch (const std::system_error &) {
        name_all(context, this);
    }
}

void names_behind::given(size_t count)
{
    uint32_t value = count < UINT32_MAX ? static_cast<uint32_t>(count) : UINT32_MAX - 1;
    given_.store(value, std::memory_order_release);
    given_.notify_all();
}

void names_behind::wait_slowly(size_t index) const
{
    for (uint32_t seen = given_.load(std::memory_order_acquire); index >= seen;
         seen = given_.load(std::memory_order_acquire))
        given_.wait(seen, std::memory_order_acquire);
}

void names_behind::finish()
{
    if (thread_.joinable())
        thread_.join();
    given_.store(UINT32_MAX, std::memory_order_release);
}
