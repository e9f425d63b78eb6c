// What the host program says on standard error when an entry drops out of a
// change because the change failed, when an entry is listed with every mark
// because its attributes could not be read, and when a pattern's directory
// could not be searched: one line for each, the entry named as its listing
// line names it, then the reason. Standard output and the exit status stay
// as they are; a run where nothing failed writes nothing here.
#ifndef MORVEX_REFUSAL_REPORT_H
#define MORVEX_REFUSAL_REPORT_H

// Reasons of the host binding's own, for refusals no system call made. They
// travel in errno like the system's, above every errno value there is.
enum : int {
    refused_link = 0x10000,    // the entry is a symbolic link, never written through
    refused_unreadable_value,  // a value that is no attribute record, which is never overwritten
    refused_umask,             // clearing read-only would leave no write bit under the umask
    refused_not_kept,          // the volume did not keep the change, which was put back
    refused_changed_since,     // another program changed the entry since the word was read
    refused_no_own_name,       // no name on the volume reaches the entry alone
    refused_bits_not_given,    // the mount hands over no attributes (SMB1 with unix extensions)
    refused_cut_name,          // a name cut at its blank, which may be another entry's
    refused_needs_proc,        // only a descriptor's link in /proc reaches it, and /proc is not there
    refused_value_too_long,    // a user.DOSATTRIB value longer than Samba reads, never overwritten
    refused_value_cannot_grow, // the change would make the value longer than Samba reads
};

// "morvex: PATH (HOST NAME): REASON", begun as refusal_line.h says for
// `dos_path` and `host_name`; `error` is an errno value or one of the
// reasons above.
void report_failure(const char *dos_path, const char *host_name, int error);

#endif
