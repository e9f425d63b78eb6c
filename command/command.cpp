#include "command.h"

#include "change.h"
#include "runtime.h"
#include "services.h"
#include "text.h"

uint16_t entry_attr;
char full_path[path_buffer_size];

static char dir_prefix[path_buffer_size];
static char entry_name[found_name_size + 1];
static uint16_t entry_size[2];

// Joins dir_prefix and entry_name into full_path; false when they do not fit.
static bool build_full_path()
{
    unsigned prefix_len = text_length(dir_prefix);
    unsigned name_len = text_length(entry_name);
    if (!full_path_fits(prefix_len, name_len))
        return false;
    for (unsigned i = 0; i < prefix_len; i++)
        full_path[i] = dir_prefix[i];
    for (unsigned i = 0; i <= name_len; i++)
        full_path[prefix_len + i] = entry_name[i];
    return true;
}

// The search index handed to find_entry: 0 only to start. A host directory can
// hold more entries than a 16-bit count, which must neither wrap back to 0 (and
// restart the search) nor turn the count line wrong.
static int16_t search_index(unsigned files_found)
{
    return static_cast<int16_t>(files_found > 0x7FFF ? 0x7FFF : files_found);
}

static const char *mark(uint16_t bit, const char *set, const char *clear)
{
    return (entry_attr & bit) ? set : clear;
}

static void print_entry_line()
{
    out_format("%-20s%14s %s %s %s %s %s %s ", dir_prefix, entry_name,
               mark(attr_directory, "<dir>", "     "), mark(attr_archive, "A", "."),
               mark(attr_system, "S", "."), mark(attr_read_only, "R", "."),
               mark(attr_hidden, "H", "."), mark(attr_volume, "V", "."));
    out_format("\n");
}

void morvex_command(int16_t word_count, char *const *words)
{
    out_format("MORVEX V2.11\n");
    read_change_words(word_count, words);
    plan_change(planned);

    const char *pattern = word_count >= 2 ? words[1] : "*.*";
    // A pattern longer than the path buffer is a path DOS could not hold.
    if (text_length(pattern) >= path_buffer_size) {
        out_format("File not found\n");
        end_process(1);
    }
    split_dir_prefix(dir_prefix, pattern);
    str_lower(dir_prefix);

    unsigned files_found = 0;
    unsigned files_listed = 0;
    while (find_entry(pattern, entry_name, entry_size, 0x00FF, search_index(files_found)) != 0) {
        files_found++;
        // A path too long to build is an entry whose attributes cannot be read.
        if (build_full_path())
            entry_attr = static_cast<uint16_t>(file_attr(full_path, 0, 0));
        else
            entry_attr = attr_read_failed;
        if (change_applies(planned, entry_attr) && !apply_change())
            continue;
        files_listed++;
        str_lower(entry_name);
        print_entry_line();
    }

    if (files_listed == 0) {
        out_format(files_found == 0 ? "File not found\n" : "Illegal attribute change\n");
        end_process(1);
    }
    if (files_listed >= 2)
        out_format("%u files.\n", files_listed);
    end_process(0);
}
