#include "host_attr.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "attr_store.h"
#include "services.h"

static constexpr uint16_t storable_bits = attr_read_only | attr_hidden | attr_system | attr_archive;

const char *proc_fd_dir()
{
    static const char *const dir =
        access("/proc/thread-self/fd/", X_OK) == 0 ? "/proc/thread-self/fd/" : "/proc/self/fd/";
    return dir;
}

void stat_entry_at(int dir_fd, const char *name, host_entry *out)
{
    struct stat own;
    out->stat_ok = false;
    out->is_link = false;
    if (fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    out->dev = own.st_dev;
    out->ino = own.st_ino;
    out->type = own.st_mode & S_IFMT;
    out->is_link = S_ISLNK(own.st_mode);
    if (!out->is_link) {
        out->st = own;
        out->stat_ok = true;
        return;
    }
    out->stat_ok = fstatat(dir_fd, name, &out->st, 0) == 0;
}

int16_t read_entry_attr(const char *path, const host_entry &entry)
{
    if (!entry.stat_ok)
        return -1;
    store_entry at{path, &entry.st};
    return store_for(at).read_word(at);
}

int16_t write_entry_attr(int dir_fd, const char *name, const host_entry &entry, uint16_t word)
{
    // DOS refuses any other bit, the directory bit among them; a link is
    // never written through.
    if ((word & ~storable_bits) || !entry.stat_ok || entry.is_link)
        return -1;
    int fd = openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int16_t result = -1;
    // Whatever took the name since the entry was read is left alone.
    if (fstat(fd, &st) == 0 && st.st_dev == entry.dev && st.st_ino == entry.ino &&
        (st.st_mode & S_IFMT) == entry.type) {
        char fd_path[48];
        snprintf(fd_path, sizeof fd_path, "%s%d", proc_fd_dir(), fd);
        store_inode inode{fd, fd_path, &st};
        store_entry at{fd_path, &st};
        result = store_for(at).write_word(inode, word);
    }
    close(fd);
    return result;
}
