// Sleeping on a 32-bit word until another thread changes it, and waking
// those asleep on it: the one call of the pool that each system makes its
// own way (a futex on Linux). Spurious wake-ups are allowed; callers look at
// the word again.
#ifndef MORVEX_WORD_WAIT_H
#define MORVEX_WORD_WAIT_H

#include <stdint.h>

#include <atomic>

// Sleeps while `word` holds `seen`; returns at once where it does not.
void sleep_on_word(std::atomic<uint32_t> &word, uint32_t seen);

// Wakes at most `count` threads asleep on `word`.
void wake_on_word(std::atomic<uint32_t> &word, int count);

// A pause of a few cycles in a spin, easy on the core's other thread.
inline void pause_in_spin()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

#endif
