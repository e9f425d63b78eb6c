// How many threads a directory's entries are worth: calls on a local volume
// are bound by the CPUs; where each call waits on a network or a FUSE daemon,
// what counts is how many are in flight.
#include "entry_pool.h"
#include "thread_start.h"
#include "volume_profile.h"

// Below these, starting threads costs more than the calls they would share
// (about 1.5 ms for 14 threads, measured against the serial calls: the
// break-even lies near 200 entries to list, near 100 to change, and a few
// where every call waits).
static constexpr size_t fewest_pooled_to_list = 256;
static constexpr size_t fewest_pooled_to_change = 96;
static constexpr size_t fewest_pooled_waiting = 16;
static constexpr unsigned waiting_threads = 64;

static bool pool_switched_off = false;

void switch_pool_off()
{
    pool_switched_off = true;
}

unsigned pool_threads_for(int dir_fd, size_t count, bool writes)
{
    if (pool_switched_off || count < fewest_pooled_waiting)
        return 0;
    if (profile_of_dir(dir_fd).calls_wait)
        return waiting_threads;
    if (count < (writes ? fewest_pooled_to_change : fewest_pooled_to_list))
        return 0;
    // The thread that prints works while it waits: with it, one per CPU.
    unsigned cpus = usable_cpus();
    return cpus > 3 ? cpus - 1 : 2;
}
