// Buffer sizes of the DOS build: the 80-byte path buffers of the DOS program.
#ifndef MORVEX_PLATFORM_LIMITS_H
#define MORVEX_PLATFORM_LIMITS_H

constexpr unsigned path_buffer_size = 80;

#endif
