// DOS attribute words of host entries: read from the file type, the write
// bits and user.DOSATTRIB; written back to the write bits and user.DOSATTRIB.
// On a FAT or exFAT file system the driver's attribute byte stands instead
// (fat_attr.h).
#ifndef MORVEX_HOST_ATTR_H
#define MORVEX_HOST_ATTR_H

#include <stdint.h>
#include <sys/stat.h>

// What is known of an entry before its attributes are read.
struct host_entry_status {
    bool stat_ok;   // `st` holds the entry (the target, for a link)
    bool is_link;   // the entry itself is a symbolic link
    struct stat st;
};

// Looks the entry up: a link as what it points to, a dangling link as failed.
void stat_host_entry(const char *host_path, host_entry_status *out);

// The attribute word of the entry, or -1 when it cannot be read.
int16_t read_host_attr(const char *host_path, const host_entry_status &status);

// Writes `word` (read-only, hidden, system, archive only); 0 on success, -1
// when refused, and then the entry is as it was. It reuses what the last read
// of the same path found.
int16_t write_host_attr(const char *host_path, uint16_t word);

#endif
