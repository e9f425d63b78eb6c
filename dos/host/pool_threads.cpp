// How many threads a directory's entries are worth: calls on a local volume
// are bound by the CPUs; where each call waits on a network or a FUSE daemon,
// what counts is how many are in flight.
#include <sched.h>
#include <sys/vfs.h>

#include "entry_pool.h"

// Below this, starting threads costs more than the calls they would share.
static constexpr size_t fewest_pooled_entries = 64;
static constexpr unsigned waiting_threads = 64;

// File systems whose calls wait on a server or a daemon.
static const long waiting_magics[] = {
    0x65735546,  // FUSE
    0x6969,      // NFS
    0xFF534D42,  // cifs
    0xFE534D42,  // smb3
    0x517B,      // smbfs
    0x01021997,  // 9p
    0x00C36400,  // ceph
};

static unsigned usable_cpus()
{
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return static_cast<unsigned>(CPU_COUNT(&cpus));
}

unsigned pool_threads_for(int dir_fd, size_t count)
{
    if (count < fewest_pooled_entries)
        return 0;
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) == 0) {
        for (long magic : waiting_magics) {
            if (fs.f_type == magic)
                return waiting_threads;
        }
    }
    // One CPU is left to the thread that prints, which works while it waits.
    unsigned cpus = usable_cpus();
    return cpus > 3 ? cpus - 1 : 2;
}
