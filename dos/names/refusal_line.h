// The line the host and Windows bindings write on standard error for an
// entry they could not read or change: "morvex: PATH (NAME): REASON". Each
// binding gives its own reasons and writes the line its own way.
#ifndef MORVEX_REFUSAL_LINE_H
#define MORVEX_REFUSAL_LINE_H

#include <string>

// Reasons both bindings give, in the words both use.
constexpr char reason_cut_name[] = "Its name holds a blank: the name cut there is never written";
constexpr char reason_changed_since[] =
    "Changed by another program since it was read; its change stands";

// "morvex: PATH (NAME): ", up to the reason. `dos_path` is the path the
// command built (directory part and 8.3 name), shown in lower case as its
// line shows it, and quoted where a character of it could drive a terminal;
// `host_name` (UTF-8), where given and other than the 8.3 name, is quoted as
// ls quotes a name, so that none of its bytes can drive a terminal.
std::string refusal_line_start(const char *dos_path, const char *host_name);

#endif
