// The per-entry calls of a search, on the pool's threads or the command's:
// each entry's look-up and word, and in a run that changes, the write made
// ahead of the command reaching it. Each is handed the search it works for.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "found_entry.h"
#include "host_path.h"
#include "planned_change.h"
#include "search_state.h"

// Whether the command will ask to write this entry, and with which word:
// what its own change rule makes of a word read, found by a path that fits
// its buffer.
static bool command_will_write(const search_state &s, const pooled_entry &e, const char *short_name,
                               uint16_t *word)
{
    if (!s.changes || e.word == -1 || !change_applies(s.change, static_cast<uint16_t>(e.word)) ||
        !filter_admits_word(s, e.word) || found_name_is_cut(short_name))
        return false;
    char found[found_name_size];
    copy_found_name(short_name, found);
    if (!full_path_fits(static_cast<unsigned>(s.dos_dir.size()),
                        static_cast<unsigned>(strlen(found))))
        return false;
    *word = changed_word(s.change, static_cast<uint16_t>(e.word));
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

void enter_search_dir(void *context)
{
    const search_state &s = *static_cast<const search_state *>(context);
    // An entry written ahead stays held after the thread is done with it,
    // for the command and a put-back to reach: a run that changes shares
    // the process's table.
    int own_table =
        !s.changes && strcmp(proc_fd_dir(), "/proc/thread-self/fd/") == 0 ? CLONE_FILES : 0;
    bool unshared = unshare(CLONE_FS | own_table) == 0;
    if (unshared && own_table != 0)
        close_listed_in_batches();
    in_search_dir = unshared && fchdir(s.dir_fd) == 0;
}

// The path by which this thread reaches the entry `host_name`.
static const char *path_from_here(const search_state &s, const char *host_name)
{
    thread_local std::string path;
    if (in_search_dir)
        path.assign(host_name);
    else
        path.assign(s.entry_dir).append(host_name);
    return path.c_str();
}

// A file with more than one name, whose names are handled one after
// another.
static bool has_more_names(const host_entry &entry)
{
    return entry.stat_ok && entry.st.st_nlink > 1 && !S_ISDIR(entry.st.st_mode);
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
void look_at_entry(void *context, size_t index, pooled_entry *out, prior_state *before)
{
    search_state &s = *static_cast<search_state *>(context);
    const dir_entry &listed = s.listing.entries[index];
    s.naming.wait_for(index);
    const char *short_name = s.listing.short_name(listed);
    out->matches = short_name_matches(s, index, short_name);
    out->word_read = false;
    out->written = false;
    if (!out->matches)
        return;
    const char *host_name = s.listing.host_name(listed);
    if (!s.changes) {
        out->word = read_listed_attr(s.dir_fd, host_name, &out->entry);
        out->failure = errno;
        out->word_read = true;
        return;
    }
    // The entry is the inode its look-up by name finds, birth and all;
    // whatever the name reaches at the open after it must be that inode, on
    // this path as on every other.
    bool ahead = s.pooled && before != nullptr;
    stat_entry_at(s.dir_fd, host_name, &out->entry);
    if (!ahead || has_more_names(out->entry))
        return;
    const char *path = path_from_here(s, host_name);
    int at_dir = in_search_dir ? AT_FDCWD : s.dir_fd;
    held_entry &held = out->held;
    out->word = read_held_attr(at_dir, host_name, path, out->entry, &held, held_for::write_now);
    out->failure = errno;
    out->word_read = true;
    if (has_more_names(out->entry)) {
        // Read again when the command reaches it, after its other names.
        release_held(&held);
        out->word_read = false;
        return;
    }
    uint16_t word;
    if (!s.room_ran_out.load(std::memory_order_relaxed) &&
        command_will_write(s, *out, short_name, &word)) {
        out->written = true;
        out->written_word = word;
        errno = 0;
        out->write_result = write_held_attr(held, word, out->word, before);
        out->failure = errno;
        if (out->write_result != 0 && (errno == ENOSPC || errno == EDQUOT)) {
            // Not written: the command writes it when it gets there.
            out->written = false;
            s.room_ran_out.store(true);
        }
    }
    if (before->recorded.load())
        keep_only_identity(&held);
    else
        release_held(&held);
}

// The look-up and word of an entry of a listing, on any thread, before the
// listing is sorted: the entry is known by its host name alone.
void read_early(void *context, const char *host_name, early_word *out)
{
    const search_state &s = *static_cast<const search_state *>(context);
    host_entry entry;
    out->word = read_listed_attr(s.dir_fd, host_name, &entry);
    out->dos_size = dos_size_of(entry);
    out->read_error = errno;
}

// A write made ahead for an entry the command never reached, taken back
// through the entry it holds.
void put_back_ahead(void *, const pooled_entry &result, const prior_state &before)
{
    put_back_held(result.held, before);
}
