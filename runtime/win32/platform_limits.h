// Buffer sizes of the Windows build: room for the longest path Win32 takes
// (32,767 UTF-16 units), as UTF-8.
#ifndef MORVEX_PLATFORM_LIMITS_H
#define MORVEX_PLATFORM_LIMITS_H

constexpr unsigned path_buffer_size = 32768;

#endif
