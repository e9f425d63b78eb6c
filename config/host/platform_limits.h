// Buffer sizes of the host build: paths as long as the host allows.
#ifndef MORVEX_PLATFORM_LIMITS_H
#define MORVEX_PLATFORM_LIMITS_H

constexpr unsigned path_buffer_size = 4096;

#endif
