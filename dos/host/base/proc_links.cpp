#include "proc_links.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

const char *proc_fd_dir()
{
    static const char *const dir =
        access("/proc/thread-self/fd/", X_OK) == 0 ? "/proc/thread-self/fd/" : "/proc/self/fd/";
    return dir;
}

bool fd_links_reachable()
{
    static const bool reachable = access(proc_fd_dir(), X_OK) == 0;
    return reachable;
}

// From the thread's own directory a descriptor's link is one step, which the
// kernel walks at a fraction of the whole path's cost. -2 until asked.
static thread_local int own_fd_dir = -2;

static void close_fd_dir(void *dir_plus_one)
{
    close(static_cast<int>(reinterpret_cast<intptr_t>(dir_plus_one)) - 1);
}

int thread_fd_dir()
{
    if (own_fd_dir != -2)
        return own_fd_dir;
    static pthread_key_t key;
    static const bool key_made = pthread_key_create(&key, close_fd_dir) == 0;
    int dir = key_made ? open(proc_fd_dir(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0 && pthread_setspecific(key, reinterpret_cast<void *>(intptr_t{dir} + 1)) != 0) {
        close(dir);
        dir = -1;
    }
    own_fd_dir = dir;
    return dir;
}

void fd_link_of(int fd, int dir, fd_link_text *out)
{
    const char *prefix = proc_fd_dir();
    size_t n = 0;
    while (prefix[n] != '\0' && n < sizeof out->path - 12) {
        out->path[n] = prefix[n];
        n++;
    }
    out->link.path = out->path;
    out->link.dir = dir;
    out->link.name = out->path + n;
    char digits[12];
    size_t d = 0;
    unsigned value = static_cast<unsigned>(fd);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (d > 0)
        out->path[n++] = digits[--d];
    out->path[n] = '\0';
}
