// The one gate to DOS: every INT 21h call of the 16-bit build goes through it.
#ifndef MORVEX_INT21_CALL_H
#define MORVEX_INT21_CALL_H

#include <stdint.h>

constexpr uint16_t carry_flag = 0x0001;

// Registers handed to DOS and read back. The carry flag starts set, so a
// service that does not clear it on success reads as a failure.
struct dos_regs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t flags = carry_flag;
};

// Loads AX, BX, CX, DX and the carry flag from `regs`, calls INT 21h and
// stores the four registers and the carry flag back. DS = ES = SS = CS.
void int21(dos_regs &regs);

// The offset DOS sees for a pointer: in a .COM every segment base is the same
// and every address lies below 64 KiB.
inline uint16_t near_offset(const void *pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

#endif
