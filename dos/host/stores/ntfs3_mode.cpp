#include "ntfs3_mode.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "xattr_calls.h"

// ntfs3 keeps WSL data as NTFS extended attributes under their own names,
// which it hands out as they are: the mode is four bytes, little endian.
// ENODATA where the file holds none.
static bool wsl_mode(const store_inode &inode, mode_t *mode)
{
    uint8_t bytes[4];
    ssize_t got = get_inode_xattr(inode, "$LXMOD", bytes, sizeof bytes);
    if (got != sizeof bytes) {
        if (got >= 0)
            errno = EINVAL;
        return false;
    }
    *mode = static_cast<mode_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) & 07777;
    return true;
}

// The field after the first `count` blanks of `line`, and its end.
static const char *field(const char *line, int count, const char **end)
{
    const char *p = line;
    for (; count > 0 && *p != '\0'; p++) {
        if (*p == ' ')
            count--;
    }
    *end = strchr(p, ' ');
    if (*end == nullptr)
        *end = p + strlen(p);
    return p;
}

static bool read_number(const char *p, const char *end, int base, unsigned long *out)
{
    if (p == end)
        return false;
    unsigned long n = 0;
    for (; p < end; p++) {
        int digit = *p >= '0' && *p <= '9' ? *p - '0' : -1;
        if (digit < 0 || digit >= base)
            return false;
        n = n * base + digit;
    }
    *out = n;
    return true;
}

bool ntfs3_fmask_in_mountinfo_line(const char *line, dev_t dev, mode_t *fmask)
{
    // "36 35 98:0 /root /mnt rw,noatime shared:1 - ntfs3 /dev/sda1 rw,uid=0,gid=0,fmask=0022"
    const char *end;
    const char *numbers = field(line, 2, &end);
    const char *colon = static_cast<const char *>(memchr(numbers, ':', end - numbers));
    unsigned long major_number, minor_number;
    if (colon == nullptr || !read_number(numbers, colon, 10, &major_number) ||
        !read_number(colon + 1, end, 10, &minor_number) ||
        makedev(static_cast<unsigned>(major_number), static_cast<unsigned>(minor_number)) != dev)
        return false;
    const char *rest = strstr(end, " - ");
    if (rest == nullptr)
        return false;
    const char *type = field(rest + 3, 0, &end);
    if (static_cast<size_t>(end - type) != 5 || memcmp(type, "ntfs3", 5) != 0)
        return false;
    const char *options = field(rest + 3, 2, &end);
    for (const char *p = options; p < end;) {
        const char *comma = static_cast<const char *>(memchr(p, ',', end - p));
        const char *option_end = comma != nullptr ? comma : end;
        unsigned long mask;
        if (option_end - p > 6 && memcmp(p, "fmask=", 6) == 0 &&
            read_number(p + 6, option_end, 8, &mask)) {
            *fmask = static_cast<mode_t>(mask) & 07777;
            return true;
        }
        p = option_end + 1;
    }
    return false;
}

// The file mask of the mount of `dev`, read line by line from mountinfo.
static bool mount_fmask(dev_t dev, mode_t *fmask)
{
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    size_t held = 0;
    bool found = false;
    bool skipping = false;  // the rest of a line longer than the buffer
    for (;;) {
        ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        buffer[held] = '\0';
        char *start = buffer;
        char *newline;
        while (!found && (newline = strchr(start, '\n')) != nullptr) {
            *newline = '\0';
            if (!skipping)
                found = ntfs3_fmask_in_mountinfo_line(start, dev, fmask);
            skipping = false;
            start = newline + 1;
        }
        if (found)
            break;
        held = static_cast<size_t>(buffer + held - start);
        if (held == sizeof buffer - 1) {
            held = 0;
            skipping = true;
        }
        memmove(buffer, start, held);
    }
    close(fd);
    return found;
}

bool ntfs3_mode_without_read_only(const store_inode &inode, mode_t *mode)
{
    if (wsl_mode(inode, mode))
        return true;
    // WSL data that cannot be read (a caller with CAP_FOWNER who may not
    // read the file) may hold a narrower mode than the mount's.
    mode_t fmask;
    if (errno != ENODATA || !mount_fmask(inode.st->st_dev, &fmask))
        return false;
    *mode = 0777 & ~fmask;
    return true;
}
