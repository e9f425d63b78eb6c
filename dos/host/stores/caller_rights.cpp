#include "caller_rights.h"

#include <linux/capability.h>
#include <stdio.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

static bool has_cap_fowner()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER);
}

// The process never changes its identity or its capabilities: each is asked
// once, not once an entry.
bool caller_may_change(const struct stat &st)
{
    static const uid_t euid = geteuid();
    static const bool fowner = has_cap_fowner();
    return st.st_uid == euid || fowner;
}

// The id an unmapped owner reads as: the kernel's setting, 65534 unless
// changed, and that where /proc cannot say.
static unsigned overflow_id(const char *setting)
{
    unsigned id = 65534;
    if (FILE *f = fopen(setting, "re")) {
        if (fscanf(f, "%u", &id) != 1)
            id = 65534;
        fclose(f);
    }
    return id;
}

bool mode_write_proven(const struct stat &st)
{
    // setfsuid with an id it refuses changes nothing and returns the current one.
    static const uid_t fsuid = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
    static const bool fowner = has_cap_fowner();
    static const unsigned overflow_uid = overflow_id("/proc/sys/kernel/overflowuid");
    static const unsigned overflow_gid = overflow_id("/proc/sys/kernel/overflowgid");
    if (st.st_uid == overflow_uid)
        return false;
    return st.st_uid == fsuid || (fowner && st.st_gid != overflow_gid);
}
