/*
 * Computes a mode and changes no file; the umask, which can only be read by setting it, is fetched
 * once and kept.
 */
#include "write_bits.h"

#include <sys/stat.h>

static mode_t process_umask()
{
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

mode_t mode_with_read_only(mode_t mode, bool read_only)
{
    if (read_only)
        return mode & ~static_cast<mode_t>(0222);
    if (mode & 0222)
        return mode;
    // 0444 under umask 022 gains 0222 & ~022 = 0200, giving 0644.
    mode_t add = S_IWUSR | ((mode & S_IRGRP) ? S_IWGRP : 0) | ((mode & S_IROTH) ? S_IWOTH : 0);
    return mode | (add & ~process_umask());
}
