#include "stop_signals.h"

#include <stddef.h>

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

static void (*take_back_first)() = nullptr;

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

static void stop_now(int sig)
{
    take_back_first();
    // Then the end the signal would have given.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

void catch_stop_signals(void (*take_back)())
{
    if (take_back_first != nullptr)
        return;
    take_back_first = take_back;
    struct sigaction stop = {};
    stop.sa_handler = stop_now;
    // A second signal waits until the first has put everything back.
    stop.sa_mask = *stop_signal_set();
    for (int sig : stop_signals) {
        struct sigaction was;
        // A signal ignored when the program started (nohup, a background
        // job) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &stop, nullptr);
    }
}
