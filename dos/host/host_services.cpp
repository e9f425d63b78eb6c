// find_entry and file_attr on the host tree seen as one DOS drive.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "change.h"
#include "command.h"
#include "dos_match.h"
#include "dos_path.h"
#include "early_words.h"
#include "found_entry.h"
#include "entry_pool.h"
#include "host_attr.h"
#include "host_dir.h"
#include "host_path.h"
#include "platform_limits.h"
#include "refusal_report.h"
#include "services.h"
#include "line_output.h"
#include "short_names.h"
#include "stop_watch.h"
#include "typed_entry.h"
#include "typed_name.h"

// The one search in progress. It opens and reads its directory once when it
// starts; each entry is reached from that descriptor, so a directory renamed
// or replaced by a link meanwhile sends neither the listing nor a write
// elsewhere.
static struct {
    bool active = false;
    std::string dos_dir;     // the pattern's directory part, as given
    int dir_fd = -1;
    std::string entry_dir;   // a path prefix that reaches the entries behind dir_fd
    dir_listing listing;
    names_behind naming;     // the listing's 8.3 names, given while its entries are worked on
    size_t dot_entries;      // 2 ("." and "..") except at the root, or where the listing has them
    size_t next;             // place in the dot entries, then the listing
    name_template pattern;
    bool typed_long;         // the name is a long one, which reaches the entry of that host name
    size_t typed_index;      // ...this one, or none where it is the listing's size
    uint16_t filter;
    bool changes;            // the command's change words ask for a change
    bool pooled;             // the entries' words are read (and written) ahead
    bool early;              // a listing's words, read while its directory was read

    // The entry returned last, which file_attr reaches without a new look-up.
    bool have_current = false;
    char current_name[short_name_size];
    const char *current_host_name;
    pooled_entry current;
    uint32_t current_size;   // as find_entry hands it out
    held_entry held;         // in a run that changes attributes, from its read until its line is out
    prior_state current_before;  // what its write undoes, until its line is out
    uint64_t current_line;   // the lines complete when it was handed out
} search;

// A write made ahead found the volume full: from the entry reached on, each
// entry is written when the command reaches it, as one after another.
static std::atomic<bool> room_ran_out{false};

static const char *const dot_names[] = {".", ".."};

// The entry read last by a path that is not the search's current entry, so
// that its write reaches the same inode.
static struct {
    std::string dos_path;
    std::string host_path;
    host_entry entry;
    int16_t word;
    held_entry held;
} last_other;

static void end_search()
{
    stop_entry_pool();
    stop_early_words();
    search.naming.finish();
    release_held(&search.held);
    search.current_before.recorded.store(false);
    search.active = false;
    search.early = false;
    search.have_current = false;
    if (search.dir_fd >= 0)
        close(search.dir_fd);
    search.dir_fd = -1;
    search.listing.names.clear();
    search.listing.entries.clear();
}

// A path to the opened directory that always reaches it; without /proc, its
// own path.
static std::string entry_dir_path(int fd, const std::string &host_dir)
{
    std::string path = proc_fd_dir() + std::to_string(fd);
    if (access(path.c_str(), X_OK) == 0)
        return path + "/";
    return host_dir.empty() ? std::string() : join_host_path(host_dir, "");
}

static void enter_search_dir();
static void look_at_entry(size_t index, pooled_entry *out, prior_state *before);
static void put_back_ahead(const pooled_entry &result, const prior_state &before);
static void read_early(const char *host_name, early_word *out);

// A stop, with the step held: the writes ahead go back, and so does the
// entry in hand's own where its line is not complete.
static void take_back_for_stop()
{
    stop_entry_pool_for_good();
    if (search.current_before.recorded.load() && lines_formatted() <= search.current_line)
        put_back_held(search.held, search.current_before);
}

// A pattern whose every place is '?' matches every entry that has an 8.3
// name: the words of such a listing can be read before the names are known.
static bool matches_every_name(const name_template &pattern)
{
    for (uint32_t cell : pattern.cells) {
        if (cell != '?')
            return false;
    }
    return true;
}

// Threads start reading words as soon as the directory holds enough entries
// to be worth them, and are handed each batch as it is read.
static void entries_read_so_far(void *, const dir_listing &listing)
{
    if (!early_words_running()) {
        unsigned threads = pool_threads_for(search.dir_fd, listing.entries.size(), false);
        if (threads == 0 ||
            !start_early_words(threads, enter_search_dir, read_early, &search.listing))
            return;
    }
    add_early_entries(listing);
}

// A pattern's directory that is there but cannot be searched says why; one
// that is not there is "File not found" alone.
static void report_unsearchable(const char *pattern, size_t dir_length, int error)
{
    if (error != ENOENT && error != ENOTDIR)
        report_failure(dir_length > 0 ? std::string(pattern, dir_length).c_str() : ".", nullptr,
                       error);
}

static bool start_search(const char *pattern, uint16_t attr_filter)
{
    {
        step_held step;
        end_search();
        on_stop(take_back_for_stop);
    }
    // The change is the command's, read from its words before the search.
    search.changes = change_requested != 0;
    size_t dir_length = dos_dir_length(pattern);
    std::string host_dir;
    if (!make_name_template(pattern + dir_length, &search.pattern))
        return false;
    if (!resolve_dos_dir(pattern, dir_length, &host_dir)) {
        report_unsearchable(pattern, dir_length, errno);
        return false;
    }
    search.dir_fd = open(host_dir.empty() ? "." : host_dir.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A listing of every entry reads their words while the directory is
    // still read; a write waits for its entry's turn.
    search.entry_dir = search.dir_fd >= 0 ? entry_dir_path(search.dir_fd, host_dir) : "";
    dir_read_watcher watcher{nullptr, entries_read_so_far};
    bool reads_early = !search.changes && matches_every_name(search.pattern);
    if (search.dir_fd < 0 ||
        !read_host_dir_at(search.dir_fd, &search.listing, reads_early ? &watcher : nullptr,
                          &search.naming)) {
        int error = errno;
        step_held step;
        end_search();
        report_unsearchable(pattern, dir_length, error);
        return false;
    }
    end_early_entries();
    step_held step;
    search.early = early_words_running();
    search.dot_entries = search.listing.dots_listed || is_host_root(host_dir) ? 0 : 2;
    search.dos_dir.assign(pattern, dir_length);
    search.typed_long = is_typed_long_name(pattern + dir_length);
    if (search.typed_long)
        search.typed_index = typed_entry_index(search.listing, pattern + dir_length);
    search.next = 0;
    search.filter = attr_filter;
    size_t count = search.listing.entries.size();
    unsigned threads =
        search.early ? 0 : pool_threads_for(search.dir_fd, count, search.changes);
    search.pooled = threads > 0;
    room_ran_out.store(false);
    // Writes made ahead are provisional until the command reaches them and
    // their lines are out: a stop puts them back first.
    start_entry_pool(count, threads, enter_search_dir, look_at_entry,
                     search.changes ? put_back_ahead : nullptr, stop_signal_set());
    search.pooled = search.pooled && entry_pool_running();
    search.active = true;
    return true;
}

// Hidden, system and directory entries come back only when the filter asks.
static bool filter_admits_word(int16_t word)
{
    const uint16_t filtered = attr_hidden | attr_system | attr_directory;
    return word == -1 || (search.filter & filtered) == filtered ||
           (static_cast<uint16_t>(word) & filtered & ~search.filter) == 0;
}

// Whether the command will ask to write this entry, and with which word:
// what its own change rule makes of a word read, found by a path that fits
// its buffer.
static bool command_will_write(const pooled_entry &e, const char *short_name, uint16_t *word)
{
    if (!search.changes || e.word == -1 || !change_applies(static_cast<uint16_t>(e.word)) ||
        !filter_admits_word(e.word) || found_name_is_cut(short_name))
        return false;
    char found[found_name_size];
    copy_found_name(short_name, found);
    if (!full_path_fits(static_cast<unsigned>(search.dos_dir.size()),
                        static_cast<unsigned>(strlen(found))))
        return false;
    *word = changed_word(static_cast<uint16_t>(e.word));
    return true;
}

// A thread of the pool that stands in the search's directory reaches its
// entries by their bare names, the shortest look-up there is. The working
// directory it takes is its own: the process's stays where it was. So is its
// table of descriptors, where each thread reaches its own through /proc:
// every open and close takes the table's lock, which threads sharing one
// table all wait on. In a listing, the descriptors a thread opens stay its
// own; it holds each only while it works on that entry.
static thread_local bool in_search_dir = false;

static void enter_search_dir()
{
    // An entry written ahead stays held after the thread is done with it,
    // for the command and a put-back to reach: a run that changes shares
    // the process's table.
    int own_table =
        !search.changes && strcmp(proc_fd_dir(), "/proc/thread-self/fd/") == 0 ? CLONE_FILES : 0;
    in_search_dir = unshare(CLONE_FS | own_table) == 0 && fchdir(search.dir_fd) == 0;
}

// The path by which this thread reaches the entry `host_name`.
static const char *path_from_here(const char *host_name)
{
    thread_local std::string path;
    if (in_search_dir)
        path.assign(host_name);
    else
        path.assign(search.entry_dir).append(host_name);
    return path.c_str();
}

// Whether entry `index` of the listing (a dot entry: past its end), of that
// 8.3 name (none where it could have none), matches.
static bool short_name_matches(size_t index, const char *short_name)
{
    if (search.typed_long)
        return index == search.typed_index && index < search.listing.entries.size();
    name_template name;
    short_name_form(short_name, &name);
    return short_name[0] != '\0' && template_matches(search.pattern, name);
}

// The calls for entry `index` of the listing, on any thread. A listing
// reads each entry's stat and word through one look-up. On a pool that
// changes, the word is read and the planned write made ahead, except on a
// file with more than one name: its names are handled one after another, as
// the listing reaches them, so that each sees the write made through the
// name before. The word a write is made from is read through the
// descriptor the write goes through; what the write replaced is kept in
// `before`, and the entry held, until the command reaches the entry and its
// line is out.
static void look_at_entry(size_t index, pooled_entry *out, prior_state *before)
{
    const dir_entry &listed = search.listing.entries[index];
    search.naming.wait_for(index);
    const char *short_name = search.listing.short_name(listed);
    out->matches = short_name_matches(index, short_name);
    out->word_read = false;
    out->written = false;
    if (!out->matches)
        return;
    const char *host_name = search.listing.host_name(listed);
    if (!search.changes) {
        out->word = read_listed_attr(search.dir_fd, host_name, &out->entry);
        out->failure = errno;
        out->word_read = true;
        return;
    }
    stat_entry_at(search.dir_fd, host_name, &out->entry);
    if (!search.pooled || before == nullptr ||
        (out->entry.stat_ok && out->entry.st.st_nlink > 1 && !S_ISDIR(out->entry.st.st_mode)))
        return;
    const char *path = path_from_here(host_name);
    int at_dir = in_search_dir ? AT_FDCWD : search.dir_fd;
    held_entry &held = out->held;
    out->word = read_held_attr(at_dir, host_name, path, out->entry, &held, held_for::write_now);
    out->failure = errno;
    out->word_read = true;
    uint16_t word;
    if (!room_ran_out.load(std::memory_order_relaxed) &&
        command_will_write(*out, short_name, &word)) {
        out->written = true;
        out->written_word = word;
        errno = 0;
        out->write_result = write_held_attr(held, word, out->word, before);
        out->failure = errno;
        if (out->write_result != 0 && (errno == ENOSPC || errno == EDQUOT)) {
            // Not written: the command writes it when it gets there.
            out->written = false;
            room_ran_out.store(true);
        }
    }
    if (before->recorded.load())
        keep_only_identity(&held);
    else
        release_held(&held);
}

static uint32_t dos_size_of(const host_entry &entry)
{
    if (!entry.stat_ok || !S_ISREG(entry.st.st_mode))
        return 0;
    return entry.st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(entry.st.st_size);
}

// The look-up and word of an entry of a listing, on any thread, before the
// listing is sorted: the entry is known by its host name alone.
static void read_early(const char *host_name, early_word *out)
{
    host_entry entry;
    out->word = read_listed_attr(search.dir_fd, host_name, &entry);
    out->dos_size = dos_size_of(entry);
    out->read_error = errno;
}

// A write made ahead for an entry the command never reached, taken back
// through the entry it holds.
static void put_back_ahead(const pooled_entry &result, const prior_state &before)
{
    put_back_held(result.held, before);
}

static int16_t read_current_attr()
{
    if (search.current.word_read)
        return search.current.word;
    if (!search.changes) {
        search.current.word = read_listed_attr(search.dir_fd, search.current_host_name,
                                               &search.current.entry);
        search.current.failure = errno;
        search.current.word_read = true;
        return search.current.word;
    }
    std::string path = search.entry_dir + search.current_host_name;
    search.current.word = read_held_attr(search.dir_fd, search.current_host_name, path.c_str(),
                                         search.current.entry, &search.held);
    search.current.failure = errno;
    search.current.word_read = true;
    return search.current.word;
}

// The writes made ahead past the entry reached are put back and the pool
// stops: from `at` on, each entry is read and written as the command
// reaches it.
static void write_from_here_on()
{
    stop_entry_pool();
    search.pooled = false;
    room_ran_out.store(false);
}

static bool filter_admits_current()
{
    const uint16_t filtered = attr_hidden | attr_system | attr_directory;
    return (search.filter & filtered) == filtered || filter_admits_word(read_current_attr());
}

static bool next_match()
{
    size_t total = search.dot_entries + search.listing.entries.size();
    // The entry before has its line: what proves which file it was goes.
    release_held(&search.held);
    search.current_before.recorded.store(false);
    while (search.next < total) {
        size_t at = search.next++;
        const char *short_name, *host_name;
        if (at < search.dot_entries) {
            short_name = host_name = dot_names[at];
            if (!short_name_matches(SIZE_MAX, short_name))
                continue;
            search.current.word_read = false;
            search.current.written = false;
            stat_entry_at(search.dir_fd, host_name, &search.current.entry);
            search.current_size = dos_size_of(search.current.entry);
        } else if (search.early) {
            size_t index = at - search.dot_entries;
            const dir_entry &entry = search.listing.entries[index];
            const size_t expected_ahead = 16;
            if (index + expected_ahead < search.listing.entries.size())
                expect_early_word(search.listing.entries[index + expected_ahead]);
            search.naming.wait_for(index);
            short_name = search.listing.short_name(entry);
            host_name = search.listing.host_name(entry);
            if (!short_name_matches(index, short_name))
                continue;
            early_word read;
            take_early_word(entry, &read);
            search.current.matches = true;
            search.current.word_read = true;
            search.current.word = read.word;
            search.current.failure = read.read_error;
            search.current.written = false;
            // Nothing a write would check against: a listing writes nothing.
            search.current.entry.stat_ok = false;
            search.current_size = read.dos_size;
        } else {
            const dir_entry &entry = search.listing.entries[at - search.dot_entries];
            take_pooled_entry(at - search.dot_entries, &search.current, &search.current_before);
            search.held = search.current.held;
            search.current.held = held_entry();
            if (room_ran_out.load()) {
                write_from_here_on();
                // This entry, unless its write was made, is read afresh.
                if (!search.current.written)
                    search.current.word_read = false;
            }
            if (!search.current.matches)
                continue;
            short_name = search.listing.short_name(entry);
            host_name = search.listing.host_name(entry);
            search.current_size = dos_size_of(search.current.entry);
        }
        memcpy(search.current_name, short_name, strlen(short_name) + 1);
        search.current_host_name = host_name;
        search.have_current = true;
        search.current_line = lines_formatted();
        if (filter_admits_current())
            return true;
    }
    search.have_current = false;
    stop_entry_pool();
    return false;
}

int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2], uint16_t attr_filter,
                   int16_t found_so_far)
{
    if (found_so_far == 0 && !start_search(pattern, attr_filter))
        return 0;
    step_held step;
    if (!search.active || !next_match())
        return 0;

    uint32_t size = search.current_size;
    size_out[0] = static_cast<uint16_t>(size);
    size_out[1] = static_cast<uint16_t>(size >> 16);

    // A path the command cannot build is an entry it lists unread.
    if (search.dos_dir.size() + strlen(search.current_name) >= path_buffer_size)
        report_failure((search.dos_dir + search.current_name).c_str(), search.current_host_name,
                       ENAMETOOLONG);
    copy_found_name(search.current_name, name_out);
    return 1;
}

// Any other path is resolved from the working directory as DOS would.
static int16_t other_entry_attr(const char *path, size_t dir_length, uint16_t attr_word, bool write)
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
    if (!write && !change_requested) {
        last_other.dos_path.clear();
        return read_listed_attr(AT_FDCWD, host_path.c_str(), &entry);
    }
    stat_entry_at(AT_FDCWD, host_path.c_str(), &entry);
    if (write)
        return write_entry_attr(AT_FDCWD, host_path.c_str(), entry, attr_word, no_word_read);
    last_other.dos_path = path;
    last_other.host_path = host_path;
    last_other.entry = entry;
    last_other.word = read_held_attr(AT_FDCWD, host_path.c_str(), host_path.c_str(), entry,
                                     &last_other.held);
    return last_other.word;
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    uint8_t op = static_cast<uint8_t>(attr_op);
    if (op > 1)
        return -1;
    step_held step;
    size_t dir_length = dos_dir_length(path);
    // A name cut at its blank is the current entry's: its own word, never a write.
    if (search.have_current &&
        names_cut_entry(path, dir_length, search.dos_dir, search.current_name)) {
        if (op == 0)
            return read_current_attr();
        report_failure(path, search.current_host_name, refused_cut_name);
        return -1;
    }
    if (!search.have_current ||
        !names_found_entry(path, dir_length, search.dos_dir, search.current_name))
        return other_entry_attr(path, dir_length, attr_word, op == 1);
    int16_t result;
    if (op == 0) {
        result = read_current_attr();
    } else if (search.current.written && search.current.written_word == attr_word) {
        // The write made ahead counts once, and only for the word it wrote.
        search.current.written = false;
        result = search.current.write_result;
    } else {
        int32_t word_read = search.current.word_read ? search.current.word : no_word_read;
        errno = 0;
        result = search.held.fd >= 0
                     ? write_held_attr(search.held, attr_word, word_read, &search.current_before)
                     : write_entry_attr(search.dir_fd, search.current_host_name,
                                        search.current.entry, attr_word, word_read);
        search.current.failure = errno;
    }
    if (result == -1)
        report_failure(path, search.current_host_name, search.current.failure);
    return result;
}
