// file_attr on the host tree seen as one DOS drive: the word of the entry
// the search `s` handed out last, read and written through what the search
// holds of it, and of any other path, resolved as DOS would.
#include <errno.h>
#include <fcntl.h>

#include <string>

#include "dos_path.h"
#include "found_entry.h"
#include "host_path.h"
#include "planned_change.h"
#include "refusal_report.h"
#include "search_state.h"
#include "services.h"
#include "stop_watch.h"

// The entry read last by a path that is not the search's current entry, so
// that its write reaches the same inode.
static struct {
    std::string dos_path;
    std::string host_path;
    host_entry entry;
    int16_t word;
    held_entry held;
} last_other;

int16_t read_current_attr(search_state &s)
{
    if (s.current.word_read)
        return s.current.word;
    if (!s.changes) {
        s.current.word = read_listed_attr(s.dir_fd, s.current_host_name,
                                               &s.current.entry);
        s.current.failure = errno;
        s.current.word_read = true;
        return s.current.word;
    }
    std::string path = s.entry_dir + s.current_host_name;
    s.current.word = read_held_attr(s.dir_fd, s.current_host_name, path.c_str(),
                                         s.current.entry, &s.hand->held);
    s.current.failure = errno;
    s.current.word_read = true;
    return s.current.word;
}

// Any other path is resolved from the working directory as DOS would.
static int16_t other_entry_attr(const search_state &s, const char *path, size_t dir_length, uint16_t attr_word, bool write)
{
    if (write && last_other.dos_path == path) {
        if (last_other.held.fd >= 0)
            return write_held_attr(last_other.held, attr_word, last_other.word);
        return write_entry_attr(AT_FDCWD, last_other.host_path.c_str(), last_other.entry, attr_word,
                                last_other.word);
    }
    release_held(&last_other.held);
    std::string host_dir, host_path;
    if (!resolve_dos_dir(path, dir_length, &host_dir) ||
        !resolve_dos_name(host_dir, path + dir_length, &host_path))
        return -1;
    host_entry entry;
    if (!write && !s.change.requested) {
        last_other.dos_path.clear();
        return read_listed_attr(AT_FDCWD, host_path.c_str(), &entry);
    }
    stat_entry_at(AT_FDCWD, host_path.c_str(), &entry);
    if (write)
        return write_entry_attr(AT_FDCWD, host_path.c_str(), entry, attr_word, no_word_read);
    last_other.dos_path = path;
    last_other.host_path = host_path;
    last_other.entry = entry;
    last_other.word = read_held_attr(AT_FDCWD, host_path.c_str(), host_path.c_str(),
                                     last_other.entry, &last_other.held);
    return last_other.word;
}

int16_t search_file_attr(const char *path, uint16_t attr_word, int16_t attr_op, search_state &s)
{
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    step_held step;
    size_t dir_length = dos_dir_length(path);
    // A name cut at its blank is the current entry's: its own word, never a write.
    if (s.have_current &&
        names_cut_entry(path, dir_length, s.dos_dir, s.current_name)) {
        if (op == 0)
            return read_current_attr(s);
        report_failure(path, s.current_host_name, refused_cut_name);
        return -1;
    }
    if (!s.have_current ||
        !names_found_entry(path, dir_length, s.dos_dir, s.current_name))
        return other_entry_attr(s, path, dir_length, attr_word, op == 1);
    int16_t result;
    if (op == 0) {
        result = read_current_attr(s);
    } else if (s.current.written && s.current.written_word == attr_word) {
        // The write made ahead counts once, and only for the word it wrote.
        s.current.written = false;
        result = s.current.write_result;
    } else {
        int32_t word_read = s.current.word_read ? s.current.word : no_word_read;
        errno = 0;
        handed_entry &hand = *s.hand;
        result = hand.held.fd >= 0
                     ? write_held_attr(hand.held, attr_word, word_read, &hand.before)
                     : write_entry_attr(s.dir_fd, s.current_host_name,
                                        s.current.entry, attr_word, word_read);
        s.current.failure = errno;
    }
    if (result == -1)
        report_failure(path, s.current_host_name, s.current.failure);
    return result;
}
