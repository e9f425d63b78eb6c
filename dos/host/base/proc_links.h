// A held descriptor's link in /proc, which reaches exactly its inode
// whatever happens to its name: the calls that take a path but must reach
// the inode held go there.
#ifndef MORVEX_PROC_LINKS_H
#define MORVEX_PROC_LINKS_H

// The link in /proc of a held descriptor, which reaches exactly its inode:
// `path` from the root, and where the thread's own descriptor directory of
// /proc is open (`dir`, else -1), `name` (the descriptor's number), one step
// from it.
struct fd_link {
    const char *path;
    int dir = -1;
    const char *name = nullptr;
};

// The directory of /proc where a descriptor's number reaches its file. Each
// thread has its own, so that threads reaching files this way side by side
// do not wait on one another's look-ups of the process.
const char *proc_fd_dir();

// Whether a descriptor's link in /proc reaches its file at all: false
// without /proc (a chroot, a mount namespace without it).
bool fd_links_reachable();

// The thread's own descriptor directory of /proc, opened once (O_PATH) and
// closed when the thread ends; -1 where it cannot be opened.
int thread_fd_dir();

// The link of a descriptor, one step from `dir` (the thread's own
// descriptor directory, or -1: the whole path alone), made without the C
// library's formatting, which a signal handler may not use.
struct fd_link_text {
    char path[48];
    fd_link link;
};

void fd_link_of(int fd, int dir, fd_link_text *out);

#endif
