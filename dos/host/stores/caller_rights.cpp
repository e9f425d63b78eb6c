#include "caller_rights.h"

#include <linux/capability.h>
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
