#include "host_attr.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "dosattrib.h"
#include "fat_attr.h"
#include "services.h"

static const char dosattrib_name[] = "user.DOSATTRIB";
static constexpr size_t value_size_max = 65536;  // the largest value Linux stores
static constexpr uint16_t storable_bits = attr_read_only | attr_hidden | attr_system | attr_archive;

// What the value of user.DOSATTRIB was when it was read.
enum class value_state { present, absent, unsupported, unreadable };

// The last entry read, so that the write which follows needs no new look-up.
static struct {
    std::string host_path;
    host_entry_status status;
    value_state state;
    size_t length;
    uint8_t bytes[value_size_max];
} last_read;

void stat_host_entry(const char *host_path, host_entry_status *out)
{
    out->is_link = false;
    out->stat_ok = lstat(host_path, &out->st) == 0;
    if (out->stat_ok && S_ISLNK(out->st.st_mode)) {
        out->is_link = true;
        out->stat_ok = stat(host_path, &out->st) == 0;
    }
}

static ssize_t get_value(const char *host_path, bool follow, size_t size)
{
    return follow ? getxattr(host_path, dosattrib_name, last_read.bytes, size)
                  : lgetxattr(host_path, dosattrib_name, last_read.bytes, size);
}

// The kernel clears a buffer as large as the one offered on every read, so a
// small one comes first; only a longer value needs the read again.
static void read_value(const char *host_path, bool follow)
{
    ssize_t n = get_value(host_path, follow, 256);
    if (n < 0 && errno == ERANGE)
        n = get_value(host_path, follow, sizeof last_read.bytes);
    last_read.length = n > 0 ? static_cast<size_t>(n) : 0;
    if (n >= 0)
        last_read.state = value_state::present;
    else if (errno == ENODATA)
        last_read.state = value_state::absent;
    else if (errno == ENOTSUP)
        last_read.state = value_state::unsupported;
    else
        last_read.state = value_state::unreadable;
}

int16_t read_host_attr(const char *host_path, const host_entry_status &status)
{
    last_read.host_path.assign(host_path);
    last_read.status = status;
    if (!status.stat_ok) {
        last_read.state = value_state::unreadable;
        return -1;
    }
    // On FAT the driver's own byte is the only truth.
    int16_t fat_word;
    if (on_fat_volume(host_path, status.st) && read_fat_attr(host_path, &fat_word)) {
        last_read.state = value_state::unsupported;
        return fat_word;
    }
    read_value(host_path, true);

    const struct stat &st = status.st;
    uint16_t word = S_ISDIR(st.st_mode) ? attr_directory : 0;
    if ((st.st_mode & 0222) == 0)
        word |= attr_read_only;
    dosattrib_value parsed;
    if (last_read.state == value_state::present &&
        parse_dosattrib(last_read.bytes, last_read.length, &parsed))
        word |= static_cast<uint16_t>(parsed.attrib & storable_bits);
    else if (S_ISREG(st.st_mode))
        word |= attr_archive;
    return static_cast<int16_t>(word);
}

static mode_t process_umask()
{
    static mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// The mode after read-only is set or cleared, as Wine keeps it: set clears
// every write bit; clear gives owner write, and group or other write where
// they may read, less the umask. A file that is already as asked is left.
static mode_t mode_for(mode_t mode, bool read_only)
{
    bool writable = (mode & 0222) != 0;
    if (read_only)
        return mode & ~static_cast<mode_t>(0222);
    if (writable)
        return mode;
    mode_t add = S_IWUSR | ((mode & S_IRGRP) ? S_IWGRP : 0) | ((mode & S_IROTH) ? S_IWOTH : 0);
    return mode | (add & ~process_umask());
}

// The kernel's own fchmodat2 (Linux 6.6) refuses a link in one call; the C
// library of older systems emulates the flag with three.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

static bool set_mode(const char *host_path, mode_t mode)
{
    static bool have_fchmodat2 = true;
    if (have_fchmodat2) {
        long r = syscall(SYS_fchmodat2, AT_FDCWD, host_path, mode & 07777, AT_SYMLINK_NOFOLLOW);
        if (r == 0 || errno != ENOSYS)
            return r == 0;
        have_fchmodat2 = false;
    }
    return fchmodat(AT_FDCWD, host_path, mode & 07777, AT_SYMLINK_NOFOLLOW) == 0;
}

// Stores `bytes`; `had_value` picks create or replace, so that a value that
// appeared or vanished since it was read fails the write.
static bool set_value(const char *host_path, const uint8_t *bytes, size_t length, bool had_value)
{
    return lsetxattr(host_path, dosattrib_name, bytes, length,
                     had_value ? XATTR_REPLACE : XATTR_CREATE) == 0;
}

static bool restore_value(const char *host_path, bool had_value)
{
    if (had_value)
        return lsetxattr(host_path, dosattrib_name, last_read.bytes, last_read.length,
                         XATTR_REPLACE) == 0;
    return lremovexattr(host_path, dosattrib_name) == 0;
}

// A value on a file its owner may not write: open it for the moment.
static bool set_value_read_only(const char *host_path, const struct stat &st,
                                const uint8_t *bytes, size_t length, bool had_value)
{
    if (st.st_uid != geteuid() || !set_mode(host_path, st.st_mode | S_IWUSR))
        return false;
    bool stored = set_value(host_path, bytes, length, had_value);
    if (!set_mode(host_path, st.st_mode)) {
        if (stored)
            restore_value(host_path, had_value);
        return false;
    }
    return stored;
}

int16_t write_host_attr(const char *host_path, uint16_t word)
{
    // DOS refuses any other bit, the directory bit among them.
    if (word & ~storable_bits)
        return -1;
    if (last_read.host_path != host_path) {
        last_read.host_path.assign(host_path);
        stat_host_entry(host_path, &last_read.status);
        if (last_read.status.stat_ok && !last_read.status.is_link)
            read_value(host_path, false);
    }
    const host_entry_status &status = last_read.status;
    // A link is never written through.
    if (!status.stat_ok || status.is_link)
        return -1;
    int16_t fat_result;
    if (on_fat_volume(host_path, status.st) && write_fat_attr(host_path, word, &fat_result)) {
        last_read.host_path.clear();
        return fat_result;
    }

    const struct stat &st = status.st;
    mode_t new_mode = mode_for(st.st_mode, word & attr_read_only);
    bool mode_changes = new_mode != st.st_mode;

    if (last_read.state == value_state::unsupported) {
        // Without extended attributes only the write bits can hold the word.
        if ((word & (attr_hidden | attr_system)) || !(word & attr_archive))
            return -1;
        return (!mode_changes || set_mode(host_path, new_mode)) ? 0 : -1;
    }

    dosattrib_value parsed;
    bool had_value = last_read.state == value_state::present;
    if (last_read.state == value_state::unreadable ||
        (had_value && !parse_dosattrib(last_read.bytes, last_read.length, &parsed)))
        return -1;  // a value nobody can read is never overwritten

    static uint8_t new_value[dosattrib_update_room(value_size_max)];
    size_t new_length = update_dosattrib(had_value ? last_read.bytes : nullptr, last_read.length,
                                         had_value ? &parsed : nullptr, word, new_value);
    bool value_changes = !had_value || new_length != last_read.length ||
                         memcmp(new_value, last_read.bytes, new_length) != 0;

    bool ok;
    if (!value_changes) {
        ok = !mode_changes || set_mode(host_path, new_mode);
    } else if (!mode_changes) {
        ok = set_value(host_path, new_value, new_length, had_value) ||
             ((errno == EACCES || errno == EPERM) && (st.st_mode & S_IWUSR) == 0 &&
              set_value_read_only(host_path, st, new_value, new_length, had_value));
    } else if (new_mode & S_IWUSR) {
        // Clearing read-only: open the file first, so the value can be written.
        ok = set_mode(host_path, new_mode);
        if (ok && !set_value(host_path, new_value, new_length, had_value)) {
            set_mode(host_path, st.st_mode);
            ok = false;
        }
    } else {
        // Setting read-only: write the value while the file still allows it.
        ok = set_value(host_path, new_value, new_length, had_value);
        if (ok && !set_mode(host_path, new_mode)) {
            restore_value(host_path, had_value);
            ok = false;
        }
    }
    // What was read no longer holds.
    last_read.host_path.clear();
    return ok ? 0 : -1;
}
