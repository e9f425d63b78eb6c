// Host start-up: hands the command-line words to the command. A command line
// whose only word is exactly --help or --version is answered here, as a Unix
// user expects; any other first word is a pattern, so ./--help names a file.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "command.h"
#include "runtime.h"
#include "stop_watch.h"

static const char usage_text[] =
    "Usage: morvex [pattern [change-word ...]]\n"
    "List the directory entries that match a DOS path pattern, with their\n"
    "attribute marks, and set or clear the attributes of every match.\n"
    "\n"
    "  pattern      directories, then a name that may hold the DOS wildcards\n"
    "               ? and * (default *.*); quote it, or the shell expands it\n"
    "  change-word  the signs + and - and the letters r (read-only), h (hidden),\n"
    "               s (system) and a (archive); a letter sets its attribute, or\n"
    "               clears it after a - in the same word: +r-h sets read-only\n"
    "               and clears hidden\n"
    "\n"
    "Exit status: 0 when at least one entry was listed, 1 when none was.\n"
    "Every other command line is a pattern and change words, so\n"
    "morvex ./--help looks for a file named --help.\n"
    "Manual: man morvex once installed; in the source tree, man -l doc/morvex.1\n";

static const char version_text[] =
    "morvex " MORVEX_VERSION "\n"
    "Copyright (c) 2026, The MORVEX developers; BSD 2-Clause licence.\n";

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage_text, stdout);
        end_process(0);
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs(version_text, stdout);
        end_process(0);
    }
    // The DOS start-up hands over at most 32 words; the host keeps them all,
    // but the word count is a 16-bit number.
    int16_t word_count = argc > 32767 ? 32767 : static_cast<int16_t>(argc);
    watch_stops();
    morvex_command(word_count, argv);
}
