#include "stop_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "line_output.h"

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

static pthread_mutex_t step = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<void (*)()> take_back_first{nullptr};
// A stop waits for the step: no other step begins meanwhile.
static std::atomic<bool> stop_waits{false};
static sigset_t watched;

const sigset_t *stop_signal_set()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : stop_signals)
            sigaddset(&s, sig);
        return s;
    }();
    return &set;
}

bool stop_watched(int sig)
{
    return sigismember(&watched, sig) == 1;
}

void on_stop(void (*take_back)())
{
    take_back_first.store(take_back);
}

void hold_step()
{
    while (stop_waits.load(std::memory_order_acquire))
        pause();  // the process ends by the stop
    pthread_mutex_lock(&step);
}

void end_step()
{
    pthread_mutex_unlock(&step);
}

void stop_in_step(int sig)
{
    void (*take_back)() = take_back_first.load();
    if (take_back != nullptr)
        take_back();
    write_out_complete_lines();
    // Then the end the signal would have given, on this thread alone.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    _exit(128 + sig);
}

static void *watch(void *)
{
    for (;;) {
        int sig;
        if (sigwait(&watched, &sig) != 0)
            continue;
        stop_waits.store(true, std::memory_order_release);
        pthread_mutex_lock(&step);
        stop_in_step(sig);
    }
}

void watch_stops()
{
    sigemptyset(&watched);
    for (int sig : stop_signals) {
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaddset(&watched, sig);
    }
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &watched, &old_mask);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool started = pthread_create(&thread, &attr, watch, nullptr) == 0;
    pthread_attr_destroy(&attr);
    // Without the thread, the signals act as they always do.
    if (!started) {
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        sigemptyset(&watched);
    }
}
