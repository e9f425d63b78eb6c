// Taking a fuzzer's bytes apart: words split at a byte, and small numbers.
#ifndef MORVEX_FUZZ_INPUT_H
#define MORVEX_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The pieces of `data` between bytes equal to `cut`, empty pieces included.
inline std::vector<std::string> split_at(const uint8_t *data, size_t size, uint8_t cut)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == cut)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    return pieces;
}

// ASCII letters in upper case, as 8.3 names hold them.
inline std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return s;
}

// Reads bytes front to back; 0 once they run out.
struct byte_reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

#endif
