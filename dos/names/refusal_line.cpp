/*
 * Builds the start of a refusal message from a DOS path and, where it tells the reader more, the
 * host name; the caller appends the reason.
 */
#include "refusal_line.h"

#include <string.h>

#include "ascii_case.h"
#include "case_fold.h"
#include "dos_path.h"
#include "quoted_name.h"

std::string refusal_line_start(const char *dos_path, const char *host_name)
{
    std::string path;
    for (const char *at = dos_path; *at != '\0'; at++)
        path += static_cast<char>(fold_lower(static_cast<unsigned char>(*at)));
    std::string line = "morvex: " + shown_path(path.c_str());
    const char *short_name = dos_path + dos_dir_length(dos_path);
    size_t length = strlen(short_name);
    // Lengths are compared first because equal_ignoring_case gets one length for both: readme.txt
    // beside README.TXT adds no parentheses.
    if (host_name != nullptr && host_name[0] != '\0' &&
        !(strlen(host_name) == length && equal_ignoring_case(host_name, short_name, length)))
        line += " (" + quoted_name(host_name) + ")";
    line += ": ";
    return line;
}
