/*
 * Counts CPUs from the affinity mask, else from the hardware.
 */
#include "thread_start.h"

#include <sched.h>

#include <algorithm>

unsigned usable_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency gives 0 when unknown; max makes that 1.
    return std::max(1u, std::thread::hardware_concurrency());
}
