// find_entry on the host tree seen as one DOS drive: the search's walk
// through its directory's dot entries and listing, and the filter.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "dos_path.h"
#include "early_words.h"
#include "entry_pool.h"
#include "found_entry.h"
#include "host_pattern.h"
#include "host_path.h"
#include "line_output.h"
#include "planned_change.h"
#include "refusal_report.h"
#include "search_state.h"
#include "services.h"
#include "stop_watch.h"
#include "typed_entry.h"
#include "typed_name.h"
#include "volume_profile.h"

// The search in progress: the one the services' calls work on.
static search_state search;

static const char *const dot_names[] = {".", ".."};

// Entries written whose lines wait for a reader stay held a few at a time:
// each holds its descriptors, and a change to a pipe then hands its lines
// over in pieces, not one by one. Where descriptors are few, none waits.
static size_t awaiting_room()
{
    static int room = -1;
    if (room < 0) {
        struct rlimit limit;
        room = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                       (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 1024)
                   ? 32
                   : 0;
    }
    return static_cast<size_t>(room);
}

static void release_awaiting()
{
    for (std::unique_ptr<handed_entry> &hand : search.awaiting) {
        let_go_of_entry(&hand->held);
        hand->before.recorded.store(false);
    }
    search.awaiting.clear();
}

// Hands the system the lines of the entries waiting, and lets them go. With
// the step held; a stop while a reader is awaited ends the run there, and
// puts back each whose line was not taken.
static void hand_over_awaiting()
{
    uint64_t last = 0;
    for (const std::unique_ptr<handed_entry> &hand : search.awaiting)
        last = hand->mark + 1 > last ? hand->mark + 1 : last;
    if (last != 0)
        hand_over_lines(last);
    release_awaiting();
}

static void end_search()
{
    stop_entry_pool();
    hand_over_awaiting();
    stop_early_words();
    search.naming.finish();
    release_held(&search.hand->held);
    search.hand->before.recorded.store(false);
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

// A stop, with the step held: the writes ahead go back, and so does the
// entry in hand's own where its line is not complete.
static void take_back_for_stop()
{
    stop_entry_pool_for_good();
    if (search.hand->before.recorded.load() && !line_out_since(search.hand->mark))
        put_back_held(search.hand->held, search.hand->before);
    for (const std::unique_ptr<handed_entry> &hand : search.awaiting) {
        if (!line_out_since(hand->mark))
            put_back_held(hand->held, hand->before);
    }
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
            !start_early_words(threads, &search, enter_search_dir, read_early, &search.listing))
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
    search.changes = search.change.requested != 0;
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
    // A name typed exactly as a host name reaches that entry first; a long
    // name, else one equal under the fold; a long pattern, the host names.
    const char *typed = pattern + dir_length;
    search.typed_long = is_typed_long_name(typed);
    search.typed_index = is_typed_literal(typed)
                             ? typed_entry_index(search.listing, typed, search.typed_long)
                             : search.listing.entries.size();
    search.typed_long = search.typed_long || search.typed_index < search.listing.entries.size();
    search.long_pattern = is_typed_long_pattern(typed) ? typed : "";
    search.next = 0;
    search.filter = attr_filter;
    size_t count = search.listing.entries.size();
    unsigned threads =
        search.early ? 0 : pool_threads_for(search.dir_fd, count, search.changes);
    search.pooled = threads > 0;
    search.room_ran_out.store(false);
    // Writes made ahead are provisional until the command reaches them and
    // their lines are out: a stop puts them back first.
    start_entry_pool(count, threads, &search, enter_search_dir, look_at_entry,
                     search.changes ? put_back_ahead : nullptr, stop_signal_set());
    search.pooled = search.pooled && entry_pool_running();
    search.active = true;
    return true;
}

bool short_name_matches(const search_state &s, size_t index, const char *short_name)
{
    if (s.typed_long)
        return index == s.typed_index && index < s.listing.entries.size();
    if (!s.long_pattern.empty()) {
        const char *host_name = index < s.listing.entries.size()
                                    ? s.listing.host_name(s.listing.entries[index])
                                    : short_name;
        return short_name[0] != '\0' && host_pattern_matches(s.long_pattern.c_str(), host_name,
                                                              same_char_ascii_fold);
    }
    name_template name;
    short_name_form(short_name, &name);
    return short_name[0] != '\0' && template_matches(s.pattern, name);
}

// The writes made ahead past the entry reached are put back and the pool
// stops: from the entry reached on, each entry is read and written as the
// command reaches it.
static void write_from_here_on()
{
    stop_entry_pool();
    search.pooled = false;
    search.room_ran_out.store(false);
}

static bool filter_admits_current()
{
    return filter_admits_all(search.filter) || filter_admits_word(search, read_current_attr(search));
}

// The entry handed out last, and those before it, are let go once their
// lines are out: what proves which file each was goes. One written whose
// line is not out waits, for a stop to put back.
static void let_go_of_lines_out()
{
    std::vector<std::unique_ptr<handed_entry>> &awaiting = search.awaiting;
    for (size_t i = 0; i < awaiting.size();) {
        if (line_out_since(awaiting[i]->mark)) {
            let_go_of_entry(&awaiting[i]->held);
            awaiting[i] = std::move(awaiting.back());
            awaiting.pop_back();
        } else {
            i++;
        }
    }
    handed_entry &hand = *search.hand;
    if (hand.before.recorded.load() && !line_out_since(hand.mark)) {
        if (awaiting.size() < awaiting_room()) {
            awaiting.push_back(std::move(search.hand));
            search.hand.reset(new handed_entry);
            return;
        }
        // No room to wait: the lines through this entry's are handed over.
        hand_over_lines(hand.mark + 1);
        release_awaiting();
    }
    let_go_of_entry(&hand.held);
    hand.before.recorded.store(false);
}

static bool next_match()
{
    size_t total = search.dot_entries + search.listing.entries.size();
    let_go_of_lines_out();
    while (search.next < total) {
        size_t at = search.next++;
        const char *short_name, *host_name;
        if (at < search.dot_entries) {
            short_name = host_name = dot_names[at];
            if (!short_name_matches(search, SIZE_MAX, short_name))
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
            if (!short_name_matches(search, index, short_name))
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
            take_pooled_entry(at - search.dot_entries, &search.current, &search.hand->before);
            search.hand->held = search.current.held;
            search.current.held = held_entry();
            if (search.room_ran_out.load()) {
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
        search.hand->mark = output_mark();
        if (filter_admits_current())
            return true;
    }
    search.have_current = false;
    stop_entry_pool();
    hand_over_awaiting();
    return false;
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    return search_file_attr(path, attr_word, attr_op, search);
}

void plan_change(const planned_change &change)
{
    search.change = change;
    plan_store_change(change);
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
    if (!full_path_fits(static_cast<unsigned>(search.dos_dir.size()),
                        static_cast<unsigned>(strlen(search.current_name))))
        report_failure((search.dos_dir + search.current_name).c_str(), search.current_host_name,
                       ENAMETOOLONG);
    copy_found_name(search.current_name, name_out);
    return 1;
}
