// A runtime for running the command inside a test: output is kept in a
// string, and the end of the process returns to the caller of run_command.
#ifndef MORVEX_CAPTURE_RUNTIME_H
#define MORVEX_CAPTURE_RUNTIME_H

#include <string>
#include <vector>

struct command_result {
    std::string out;
    int status;
};

// Runs the command on `words` (word 0 is added) and returns what it printed
// and the status it ended with.
command_result run_command(const std::vector<std::string> &words);

#endif
