// The store of shares mounted by the kernel's SMB client (cifs): the
// attribute word the server keeps for the entry, in user.cifs.dosattrib.
// The client sends a write as the file's whole set of attributes, where 0
// means "no change": the word read just before is sent back with read-only,
// hidden, system and archive changed, and normal when no bit is left. The
// server keeps the directory bit itself.
//
// The client answers from attributes it cached up to a second ago and sends
// a change by path, so the server is asked itself: before the write, whether
// the name still holds the file that was listed; after it, which word it
// kept, since a server may throw bits away (Samba with `store dos attributes
// = no`). A change the server did not keep as asked is put back.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "attr_store.h"
#include "caller_rights.h"
#include "inode_write.h"
#include "refusal_report.h"
#include "services.h"
#include "stop_watch.h"
#include "word_xattr.h"

static const char cifs_attrib_name[] = "user.cifs.dosattrib";

// A server always has a word for an entry: normal where no bit is set. The
// client hands over 0 where it was never given one, as on an SMB1 mount
// with unix extensions, whose answers carry a unix mode and no attributes.
// There the bits cannot be read, and a change written could not be read
// back: nothing is written.
static bool word_given(bool read, uint32_t word)
{
    if (read && word == 0)
        errno = refused_bits_not_given;
    return read && word != 0;
}

static bool get_server_word(const store_entry &entry, uint32_t *word)
{
    bool read = get_word_xattr(entry, cifs_attrib_name, word);
    return word_given(read, *word);
}

static bool get_server_word(const store_inode &inode, uint32_t *word)
{
    bool read = get_word_xattr(inode, cifs_attrib_name, word);
    return word_given(read, *word);
}

static int16_t read_cifs(const store_entry &entry)
{
    uint32_t word;
    if (!get_server_word(entry, &word))
        return -1;
    return dos_word_of(word, *entry.st);
}

enum class server_answer { word, other_file, unreadable };

static bool same_time(const struct statx_timestamp &a, const struct statx_timestamp &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The word the server holds now under the inode's name, and the mode the
// client makes of it, asked of the server rather than the client's cache.
// A name that now holds another file is `other_file`, and nothing more may
// be sent by that name. The client answers ESTALE where the server's number
// for the file changed; where the mount does not use those numbers
// (`noserverino`, or the client gave them up), it takes whatever the name
// holds now for the same file, and only a change time other than the one it
// held tells: `unchanged_since_held` asks for that too, before anything is
// sent, so that a file changed on the server since the client looked counts
// as another.
static server_answer ask_server(const store_inode &inode, bool unchanged_since_held,
                                uint32_t *word, mode_t *mode)
{
    const unsigned wanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_CTIME;
    const int flags = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW;
    struct statx held, now;
    if (statx(inode.fd, "", flags | AT_STATX_DONT_SYNC, wanted, &held) != 0)
        return server_answer::unreadable;
    if (statx(inode.fd, "", flags | AT_STATX_FORCE_SYNC, wanted, &now) != 0)
        return errno == ESTALE || errno == ENOENT ? server_answer::other_file
                                                  : server_answer::unreadable;
    const struct stat &st = *inode.st;
    if (now.stx_ino != st.st_ino || makedev(now.stx_dev_major, now.stx_dev_minor) != st.st_dev ||
        (now.stx_mode & S_IFMT) != (st.st_mode & S_IFMT) ||
        (unchanged_since_held && !same_time(now.stx_ctime, held.stx_ctime)))
        return server_answer::other_file;
    *mode = now.stx_mode;
    return get_server_word(inode, word) ? server_answer::word : server_answer::unreadable;
}

// The catchable stop signals are held back in this thread while a
// read-only file stands open for its owner, so that no stop ends the run
// between giving write and taking it back; only SIGKILL still can.
static void hold_stop_signals(sigset_t *before)
{
    pthread_sigmask(SIG_BLOCK, stop_signal_set(), before);
}

static void release_stop_signals(const sigset_t &before)
{
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A change that could not be undone, or whose outcome the server cannot
// tell, leaves the entry as neither the listing nor the user knows it: that
// is said, on standard error, naming the entry as the client reaches it.
// With system calls and byte copies alone, since a stop's put-back can come
// here.
static void report_not_put_back(const store_inode &inode)
{
    static const char head[] = "morvex: ";
    static const char tail[] =
        ": could not undo a failed change; its attributes may have changed\n";
    constexpr size_t path_room = 4095;
    char text[sizeof head - 1 + path_room + sizeof tail];
    size_t length = sizeof head - 1;
    memcpy(text, head, length);
    ssize_t n = readlink(inode.link.path, text + length, path_room);
    size_t path_length = n > 0 ? static_cast<size_t>(n) : strnlen(inode.link.path, path_room);
    if (n <= 0)
        memcpy(text + length, inode.link.path, path_length);
    length += path_length;
    memcpy(text + length, tail, sizeof tail - 1);
    length += sizeof tail - 1;
    (void)!write(STDERR_FILENO, text, length);
}

// Whether the server holds `word`'s read-only, hidden, system and archive,
// asked of the server itself.
static bool server_holds(const store_inode &inode, uint32_t word)
{
    uint32_t now;
    mode_t mode;
    return ask_server(inode, false, &now, &mode) == server_answer::word &&
           (now & attr_changeable) == (word & attr_changeable);
}

// Sends `word` to a file whose owner may not write it (its mode `mode`, as
// the client shows it): giving the owner write clears read-only on the
// server, and the word then written sets it again where it stays. When the
// word cannot be sent, `old_word` goes back while the owner still has
// write, so that read-only is never left cleared; false then, and
// `*as_it_was` says whether the server holds the old word again.
static bool set_read_only_file(const store_inode &inode, mode_t mode, uint32_t old_word,
                               uint32_t word, bool *as_it_was)
{
    sigset_t before;
    hold_stop_signals(&before);
    bool sent = false;
    *as_it_was = true;  // nothing was sent
    if (set_inode_mode(inode, mode | S_IWUSR)) {
        sent = set_word_xattr(inode, cifs_attrib_name, word);
        if (!sent) {
            bool back = set_word_xattr(inode, cifs_attrib_name, old_word);
            set_inode_mode(inode, mode);
            *as_it_was = back && server_holds(inode, old_word);
        }
    }
    release_stop_signals(before);
    return sent;
}

// The server did not keep the word asked: `old_word` goes back, the same
// way the change went, and is confirmed.
static void put_back(const store_inode &inode, uint32_t old_word, uint32_t kept_word,
                     mode_t mode_now)
{
    if ((kept_word & attr_changeable) == (old_word & attr_changeable))
        return;  // nothing of the change was kept
    if (!set_word_xattr(inode, cifs_attrib_name, old_word) && errno == EACCES &&
        !(mode_now & S_IWUSR)) {
        if (old_word & attr_read_only) {
            bool as_it_was;
            set_read_only_file(inode, mode_now, old_word, old_word, &as_it_was);
        } else {
            // Giving write clears the read-only the server kept, as the
            // old word has it.
            sigset_t before;
            hold_stop_signals(&before);
            if (set_inode_mode(inode, mode_now | S_IWUSR))
                set_word_xattr(inode, cifs_attrib_name, old_word);
            release_stop_signals(before);
        }
    }
    if (!server_holds(inode, old_word))
        report_not_put_back(inode);
}

static int16_t write_cifs(const store_inode &inode, uint16_t dos_word)
{
    // Whoever may not change the entry is refused before anything is sent.
    if (!caller_may_change(*inode.st))
        return -1;
    uint32_t word;
    mode_t mode;
    server_answer before = ask_server(inode, true, &word, &mode);
    if (before != server_answer::word) {
        if (before == server_answer::other_file)
            errno = ESTALE;
        return -1;
    }
    uint32_t new_word = windows_word_with(word, dos_word, kept_by_whole_word);
    bool read_only = (word & attr_read_only) && !(mode & S_IWUSR);
    if (!set_word_xattr(inode, cifs_attrib_name, new_word)) {
        if (errno != EACCES || !read_only)
            return -1;
        bool as_it_was;
        if (!set_read_only_file(inode, mode, word, new_word, &as_it_was)) {
            if (!as_it_was)
                report_not_put_back(inode);
            return -1;
        }
    }

    uint32_t kept;
    mode_t mode_now;
    server_answer answer = ask_server(inode, false, &kept, &mode_now);
    if (answer == server_answer::word && (kept & attr_changeable) == (dos_word & attr_changeable))
        return 0;
    if (answer == server_answer::word) {
        put_back(inode, word, kept, mode_now);
        errno = refused_not_kept;
    } else {
        report_not_put_back(inode);  // the server cannot say what it holds
    }
    return -1;
}

// Undone by writing back the word it read as.
const attr_store cifs_store = {read_cifs, write_cifs, nullptr, nullptr};
