// The store of volumes with user extended attributes (ext4, XFS, Btrfs,
// tmpfs...): hidden, system and archive in user.DOSATTRIB, where Samba, Wine,
// dosemu2 and DOSBox Staging keep them, and read-only in the write bits as
// well, but where a Samba record keeps it alone. On a volume without
// extended attributes only the write bits remain.
#include <errno.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "attr_store.h"
#include "dosattrib.h"
#include "inode_write.h"
#include "refusal_report.h"
#include "services.h"
#include "write_bits.h"
#include "xattr_calls.h"

static const char dosattrib_name[] = "user.DOSATTRIB";

enum class value_state { present, absent, unsupported, unreadable };

// A value as read: most fit the small buffer, a longer one goes to `large`.
struct stored_value {
    value_state state;
    size_t length;
    uint8_t small[256];
    std::vector<uint8_t> large;

    const uint8_t *bytes() const { return large.empty() ? small : large.data(); }
};

// The value of an entry as listed, or of an inode about to be written.
static ssize_t get_value(const store_entry &entry, void *buffer, size_t size)
{
    return get_entry_xattr(entry, dosattrib_name, buffer, size);
}

static ssize_t get_value(const store_inode &inode, void *buffer, size_t size)
{
    return get_inode_xattr(inode, dosattrib_name, buffer, size);
}

// The kernel clears a buffer as large as the one offered on every read, so a
// small one comes first; only a longer value is asked for its size.
template <typename Reached>
static void read_value(const Reached &at, stored_value *out)
{
    out->large.clear();
    ssize_t n = get_value(at, out->small, sizeof out->small);
    for (int tries = 0; n < 0 && errno == ERANGE && tries < 4; tries++) {
        ssize_t size = get_value(at, nullptr, 0);
        if (size <= 0)
            break;
        out->large.resize(static_cast<size_t>(size));
        n = get_value(at, out->large.data(), out->large.size());
    }
    out->length = n > 0 ? static_cast<size_t>(n) : 0;
    if (n >= 0)
        out->state = value_state::present;
    else if (errno == ENODATA)
        out->state = value_state::absent;
    else if (errno == ENOTSUP)
        out->state = value_state::unsupported;
    else
        out->state = value_state::unreadable;  // not allowed to read, or the disk failed
    if (out->length == 0)
        out->large.clear();
}

// A value that fits is kept for a write that follows at once.
static void keep_value(const stored_value &value, store_value *keep)
{
    static_assert(sizeof keep->bytes == sizeof value.small, "a small value fits where it is kept");
    if (keep == nullptr || !value.large.empty())
        return;
    keep->state = static_cast<int>(value.state);
    keep->length = value.length;
    memcpy(keep->bytes, value.small, value.length);
    keep->kept = true;
}

// The value the inode holds right before the write: the one its read just
// found, where the write follows that read at once.
static void value_before_write(const store_inode &inode, stored_value *out)
{
    if (inode.read == nullptr || !inode.read->kept) {
        read_value(inode, out);
        return;
    }
    out->large.clear();
    out->state = static_cast<value_state>(inode.read->state);
    out->length = std::min(inode.read->length, sizeof out->small);
    memcpy(out->small, inode.read->bytes, out->length);
}

// The bits the command's change keeps (none named: all of them), handed
// over before its first search.
static uint16_t planned_keep_mask = 0x00FF;

void plan_store_change(const planned_change &change)
{
    planned_keep_mask = change.keep_mask;
}

// A Samba record keeps read-only itself, as Samba reads it there and nowhere
// else: what a client of a share sets or clears is what is listed. Every
// other value leaves read-only to the write bits as well, as Wine keeps it.
static bool keeps_read_only(const dosattrib_value *parsed)
{
    return parsed != nullptr && parsed->form == dosattrib_form::samba_record;
}

// Whether a write sets the write bits by read-only: always, but on a file
// whose Samba record keeps read-only only when the command names it, so that
// a change of other bits leaves that mode as it is.
static bool mode_follows(const dosattrib_value *parsed)
{
    return !keeps_read_only(parsed) || !(planned_keep_mask & attr_read_only);
}

static int16_t read_dosattrib(const store_entry &entry)
{
    stored_value value;
    read_value(entry, &value);
    if (value.state == value_state::unreadable)
        return -1;
    keep_value(value, entry.keep);
    const struct stat &st = *entry.st;
    uint16_t word = S_ISDIR(st.st_mode) ? attr_directory : 0;
    dosattrib_value parsed;
    bool readable =
        value.state == value_state::present && parse_dosattrib(value.bytes(), value.length, &parsed);
    if (readable)
        word |= static_cast<uint16_t>(parsed.attrib & attr_changeable);
    else if (S_ISREG(st.st_mode))
        word |= attr_archive;
    if ((st.st_mode & 0222) == 0 && !keeps_read_only(readable ? &parsed : nullptr))
        word |= attr_read_only;
    return static_cast<int16_t>(word);
}

static int put_value(const store_inode &inode, const void *bytes, size_t length, int flags)
{
    return set_inode_xattr(inode, dosattrib_name, bytes, length, flags);
}

static int remove_value(const store_inode &inode)
{
    return remove_inode_xattr(inode, dosattrib_name);
}

// `had_value` picks replace or create, so that a value that appeared or
// vanished since it was read fails the write.
static bool set_value(const store_inode &inode, const uint8_t *bytes, size_t length, bool had_value)
{
    return put_value(inode, bytes, length, had_value ? XATTR_REPLACE : XATTR_CREATE) == 0;
}

static void restore_value(const store_inode &inode, const stored_value &old)
{
    if (old.state == value_state::present)
        put_value(inode, old.bytes(), old.length, XATTR_REPLACE);
    else
        remove_value(inode);
}

// A failed call's errno outlives the calls that take back what went before
// it, so that the caller can tell a full volume from a refusal.
struct errno_kept {
    int saved = errno;
    ~errno_kept() { errno = saved; }
};

// A value on a file its owner may not write: open it for the moment.
static bool set_value_read_only(const store_inode &inode, const uint8_t *bytes, size_t length,
                                const stored_value &old)
{
    const struct stat &st = *inode.st;
    if (st.st_uid != geteuid() || !set_inode_mode(inode, st.st_mode | S_IWUSR))
        return false;
    bool stored = set_value(inode, bytes, length, old.state == value_state::present);
    errno_kept kept;
    if (!set_inode_mode(inode, st.st_mode)) {
        if (stored)
            restore_value(inode, old);
        return false;
    }
    return stored;
}

// The value, and where the owner may not write the file, with the write bit
// on for the moment.
static bool set_value_as_owner(const store_inode &inode, const uint8_t *bytes, size_t length,
                               const stored_value &old)
{
    if (set_value(inode, bytes, length, old.state == value_state::present))
        return true;
    bool owner_may_not_write =
        (errno == EACCES || errno == EPERM) && !(inode.st->st_mode & S_IWUSR);
    return owner_may_not_write && set_value_read_only(inode, bytes, length, old);
}

static void record_prior(const struct stat &st, mode_t new_mode, const stored_value &old,
                         prior_state *before)
{
    if (before == nullptr)
        return;
    before->mode = st.st_mode;
    before->mode_after = new_mode;
    before->value_state = static_cast<int>(old.state);
    before->value.assign(old.bytes(), old.bytes() + old.length);
    before->recorded.store(true);
}

static int16_t failed(prior_state *before)
{
    if (before != nullptr)
        before->recorded.store(false);
    return -1;
}

static int16_t write_noting(const store_inode &inode, uint16_t word, prior_state *before)
{
    const struct stat &st = *inode.st;

    // Every other field of a Samba record, and every other bit of a text, is
    // kept as the very inode written holds it now.
    stored_value old;
    value_before_write(inode, &old);
    bool had_value = old.state == value_state::present;
    dosattrib_value parsed;
    bool readable = had_value && parse_dosattrib(old.bytes(), old.length, &parsed);
    bool follows = mode_follows(readable ? &parsed : nullptr);
    mode_t new_mode = follows ? mode_with_read_only(st.st_mode, word & attr_read_only) : st.st_mode;
    // Under a umask that takes every write bit, read-only cannot be cleared.
    if (follows && !(word & attr_read_only) && (new_mode & 0222) == 0) {
        errno = refused_umask;
        return -1;
    }
    if (old.state == value_state::unsupported) {
        // Without extended attributes only the write bits can hold the word.
        if ((word & (attr_hidden | attr_system)) || !(word & attr_archive)) {
            errno = ENOTSUP;
            return -1;
        }
        record_prior(st, new_mode, old, before);
        return set_inode_mode(inode, new_mode) ? 0 : failed(before);
    }
    if (old.state == value_state::unreadable)
        return -1;
    if (had_value && !readable) {
        // A value nobody can read is never overwritten.
        errno = old.length > dosattrib_read_limit ? refused_value_too_long
                                                  : refused_unreadable_value;
        return -1;
    }

    std::vector<uint8_t> new_value(dosattrib_update_room(old.length));
    size_t new_length = update_dosattrib(had_value ? old.bytes() : nullptr, old.length,
                                         had_value ? &parsed : nullptr, word, new_value.data());
    // Nor made one that Samba could no longer read.
    if (new_length > dosattrib_read_limit) {
        errno = refused_value_cannot_grow;
        return -1;
    }
    const uint8_t *bytes = new_value.data();
    record_prior(st, new_mode, old, before);
    // A value that stays as it is is written by the mode write, which the
    // host refuses where it would refuse the value and which needs no room a
    // full volume may lack. A mode that stays as it is goes unwritten only
    // after the value write was taken, where the caller's right to change it
    // is all that could still refuse it.
    bool mode_same = (new_mode & 07777) == (st.st_mode & 07777);
    bool value_same = had_value && new_length == old.length && !memcmp(bytes, old.bytes(), new_length);
    if (value_same)
        return set_inode_mode(inode, new_mode) ? 0 : failed(before);
    if (mode_same && inode.mode_write_proven)
        return set_value_as_owner(inode, bytes, new_length, old) ? 0 : failed(before);

    // Both writes are made, the mode also when it stays the same; the order
    // keeps the file as it was when the second write is refused.
    bool opens = (new_mode & S_IWUSR) && !(st.st_mode & S_IWUSR);
    bool closes = !(new_mode & 0222) && (st.st_mode & 0222);
    if (opens) {
        if (!set_inode_mode(inode, new_mode))
            return failed(before);
        if (!set_value(inode, bytes, new_length, had_value)) {
            errno_kept kept;
            set_inode_mode(inode, st.st_mode);
            return failed(before);
        }
        return 0;
    }
    if (closes) {
        if (!set_value(inode, bytes, new_length, had_value))
            return failed(before);
        if (!set_inode_mode(inode, new_mode)) {
            errno_kept kept;
            restore_value(inode, old);
            return failed(before);
        }
        return 0;
    }
    if (!set_inode_mode(inode, new_mode))
        return failed(before);
    return set_value_as_owner(inode, bytes, new_length, old) ? 0 : failed(before);
}

static int16_t write_dosattrib(const store_inode &inode, uint16_t word)
{
    return write_noting(inode, word, nullptr);
}

// The value first, with the owner's write bit on for the moment where the
// file is read-only now, then the mode it had.
static int16_t put_back_dosattrib(const store_inode &inode, const prior_state &before)
{
    auto state = static_cast<value_state>(before.value_state);
    bool ok = true;
    if (state != value_state::unsupported) {
        if (!(inode.st->st_mode & S_IWUSR))
            set_inode_mode(inode, inode.st->st_mode | S_IWUSR);
        if (state == value_state::present)
            ok = put_value(inode, before.value.data(), before.value.size(), 0) == 0;
        else
            ok = remove_value(inode) == 0 || errno == ENODATA;
    }
    ok = set_inode_mode(inode, before.mode) && ok;
    return ok ? 0 : -1;
}

const attr_store dosattrib_store = {read_dosattrib, write_dosattrib,
                                    write_noting, put_back_dosattrib};
