// A service layer that plays back a script: the outcomes no real host gives
// on demand (a volume label, a failed read, a write refused mid-run).
#ifndef MORVEX_SCRIPTED_SERVICES_H
#define MORVEX_SCRIPTED_SERVICES_H

#include <stdint.h>

#include <string>
#include <vector>

struct scripted_entry {
    std::string name;      // as the search returns it
    int32_t attr;          // the word a read returns, or -1 for a failed read
    bool refuse_write = false;
};

struct scripted_call {
    std::string path;
    uint16_t word;
    int16_t op;
};

// The entries every search returns, in order, and the calls file_attr got.
extern std::vector<scripted_entry> script_entries;
extern std::vector<scripted_call> script_calls;
extern std::vector<std::string> script_patterns;

#endif
