#include "names_behind.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "thread_start.h"

// The thread takes no signal: a handler that waits for the threads working
// on entries, which wait for names, must never run on the thread that gives
// them.
void names_behind::start(void (*name_all)(void *context, names_behind *behind), void *context)
{
    finish();
    given_.store(0, std::memory_order_release);
    sigset_t all;
    sigfillset(&all);
    std::vector<std::thread> started;
    auto name_here = [name_all, context, this](unsigned) { name_all(context, this); };
    if (start_threads(&started, 1, name_here, &all) == 0) {
        name_all(context, this);
        return;
    }
    thread_ = std::move(started[0]);
}

// Threads that wait for names sleep in the kernel at once: a pool of them
// spinning and yielding would take the CPU from the thread giving the names.
// The counter is read and woken on as the 32-bit word it is.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");

void names_behind::given(size_t count)
{
    uint32_t value = count < UINT32_MAX ? static_cast<uint32_t>(count) : UINT32_MAX;
    given_.store(value, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&given_), FUTEX_WAKE_PRIVATE, INT32_MAX,
            nullptr, nullptr, 0);
}

void names_behind::wait_slowly(size_t index) const
{
    for (uint32_t seen = given_.load(std::memory_order_acquire); index >= seen;
         seen = given_.load(std::memory_order_acquire))
        syscall(SYS_futex, reinterpret_cast<const uint32_t *>(&given_), FUTEX_WAIT_PRIVATE, seen,
                nullptr, nullptr, 0);
}

void names_behind::finish()
{
    if (thread_.joinable())
        thread_.join();
    given(UINT32_MAX);
}
