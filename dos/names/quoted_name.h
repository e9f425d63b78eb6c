// A host name made safe to show on a terminal, quoted as `ls` quotes names
// for a shell: a name of plain characters as it is; any other in single
// quotes ("it's" in double quotes), and every control character, C1 control
// and byte that is not UTF-8 outside them as $'\n' or $'\033', so that no raw
// control byte of a name ever reaches the terminal.
#ifndef MORVEX_QUOTED_NAME_H
#define MORVEX_QUOTED_NAME_H

#include <string>

std::string quoted_name(const char *name);

// A path typed by the user (a pattern's directory part and a found name), as
// it is where none of its characters can drive a terminal, so that it reads
// as typed; else quoted as a host name is.
std::string shown_path(const char *path);

#endif
