// Buffer sizes of the Windows build: room for the longest path Win32 takes
// (32,767 UTF-16 units) as UTF-8, where a unit takes up to three bytes (a
// surrogate pair, two units, four) and the NUL one more.
#ifndef MORVEX_PLATFORM_LIMITS_H
#define MORVEX_PLATFORM_LIMITS_H

constexpr unsigned path_buffer_size = 32767 * 3 + 1;

#endif
