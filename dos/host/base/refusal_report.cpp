#include "refusal_report.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "refusal_line.h"

static const char *reason_text(int error)
{
    switch (error) {
    case refused_link:
        return "Symbolic link, never written through";
    case refused_unreadable_value:
        return "Unreadable user.DOSATTRIB value, kept as it is";
    case refused_umask:
        return "The umask leaves no write bit to give";
    case refused_not_kept:
        return "The volume did not keep the change, which was put back";
    case refused_changed_since:
        return reason_changed_since;
    case refused_no_own_name:
        return "No name on the volume reaches it alone";
    case refused_cut_name:
        return reason_cut_name;
    case refused_needs_proc:
        return "Reached only through /proc, which is not mounted";
    case refused_value_too_long:
        return "user.DOSATTRIB value longer than Samba reads, kept as it is";
    case refused_value_cannot_grow:
        return "user.DOSATTRIB value too long to grow, kept as it is";
    case refused_bits_not_given:
        return "The mount does not hand over the server's attributes";
    case 0:
        return "Refused";
    default:
        return strerror(error);
    }
}

void report_failure(const char *dos_path, const char *host_name, int error)
{
    std::string line = refusal_line_start(dos_path, host_name);
    line += reason_text(error);
    line += '\n';
    // One write for the line, so that it stands whole beside any other output.
    for (size_t at = 0; at < line.size();) {
        ssize_t n = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}
