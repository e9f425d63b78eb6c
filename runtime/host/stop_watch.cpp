#include "stop_watch.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "line_output.h"

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

static std::atomic<void (*)()> take_back_first{nullptr};
static sigset_t watched;
static pid_t command_thread = 0;

// The step in hand, on the command's thread, and a stop that came during
// it, to be made when it ends.
static volatile sig_atomic_t in_step = 0;
static volatile sig_atomic_t stop_came = 0;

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

int stop_waiting()
{
    return stop_came;
}

void hold_step()
{
    in_step = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_step()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (stop_came != 0)
        stop_in_step(stop_came);
    in_step = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A stop that came between the look and the end of the step.
    if (stop_came != 0) {
        in_step = 1;
        stop_in_step(stop_came);
    }
}

void stop_in_step(int sig)
{
    // What the system takes at once is delivered; what waits for a reader
    // is not, and the binding puts back what it says.
    write_out_ready_lines();
    void (*take_back)() = take_back_first.load();
    if (take_back != nullptr)
        take_back();
    say_lost_output();
    // Then the end the signal would have given.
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

// Runs on the command's thread: every other thread blocks these signals,
// but for the short-lived ones of a directory read, which hand it on. Between
// two steps the command's thread holds no lock and is in no allocation (the
// command and its formatting make none), so the stop is made here; in a step
// it waits for the step's end.
static void stop_signal(int sig)
{
    if (static_cast<pid_t>(syscall(SYS_gettid)) != command_thread) {
        syscall(SYS_tgkill, getpid(), command_thread, sig);
        return;
    }
    if (in_step) {
        stop_came = sig;
        return;
    }
    in_step = 1;
    stop_in_step(sig);
}

void watch_stops()
{
    command_thread = static_cast<pid_t>(syscall(SYS_gettid));
    sigemptyset(&watched);
    struct sigaction stop = {};
    stop.sa_handler = stop_signal;
    // A second signal waits until the first has been handled.
    stop.sa_mask = *stop_signal_set();
    for (int sig : stop_signals) {
        struct sigaction was;
        // A signal ignored when the program started (nohup, a background
        // job) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        if (sigaction(sig, &stop, nullptr) == 0)
            sigaddset(&watched, sig);
    }
}
