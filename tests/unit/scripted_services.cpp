/*
 * Answers find_entry and file_attr from script_entries, which a test fills beforehand, and records
 * the patterns and calls it receives.
 */
#include "scripted_services.h"

#include <string.h>

#include "services.h"

std::vector<scripted_entry> script_entries;
std::vector<scripted_call> script_calls;
std::vector<std::string> script_patterns;
static size_t next_entry;

int16_t find_entry(const char *pattern, char *name_out, uint16_t size_out[2], uint16_t attr_filter,
                   int16_t found_so_far)
{
    (void)attr_filter;
    // Zero starts a search; other values carry on from the one shared next_entry, so two searches
    // cannot interleave.
    if (found_so_far == 0) {
        next_entry = 0;
        script_patterns.push_back(pattern);
    }
    if (next_entry >= script_entries.size())
        return 0;
    strcpy(name_out, script_entries[next_entry++].name.c_str());
    size_out[0] = size_out[1] = 0;
    return 1;
}

void plan_change(const planned_change &)
{
}

int16_t file_attr(const char *path, uint16_t attr_word, int16_t attr_op)
{
    script_calls.push_back({path, attr_word, attr_op});
    const char *name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    for (const scripted_entry &e : script_entries) {
        if (strcasecmp(e.name.c_str(), name) != 0)
            continue;
        // An attr of -1 stays -1 here, which plays a failed read.
        if (attr_op == 0)
            return static_cast<int16_t>(e.attr);
        // A write leaves attr as scripted, so later reads return the old word.
        return e.refuse_write ? -1 : 0;
    }
    return -1;
}
