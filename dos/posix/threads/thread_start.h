// Starting helper threads where the system may refuse some: whatever work a
// thread that did not start would have done is the caller's to do.
#ifndef MORVEX_THREAD_START_H
#define MORVEX_THREAD_START_H

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <vector>

// Starts up to `count` threads into `threads`, the i-th running body(i),
// with the signals in `blocked` (null: none) held back on every one, so that
// none of them ever runs a handler. The first thread the system will not
// give ends the starting. Returns how many were started.
template <typename Body>
unsigned start_threads(std::vector<std::thread> *threads, unsigned count, const Body &body,
                       const sigset_t *blocked)
{
    sigset_t old_mask;
    if (blocked != nullptr)
        pthread_sigmask(SIG_BLOCK, blocked, &old_mask);
    unsigned started = 0;
    try {
        for (; started < count; started++)
            threads->emplace_back(body, started);
    } catch (const std::system_error &) {
    }
    if (blocked != nullptr)
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return started;
}

// The processors this process may run on (at least 1): more threads than
// those only take turns.
unsigned usable_cpus();

#endif
