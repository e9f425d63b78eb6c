#include "int21_call.h"

void int21(dos_regs &regs)
{
    uint16_t ax = regs.ax;
    uint16_t bx = regs.bx;
    uint16_t cx = regs.cx;
    uint16_t dx = regs.dx;
    uint16_t flags_in = regs.flags;
    bool carry;
    // BT copies bit 0 of the block's flags into CF. DOS reads and writes the
    // buffers that DX points to, hence "memory"; DOS 2 is known to trash SI
    // and DI in some services.
    asm volatile("btw $0, %[flags_in]\n\t"
                 "int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry)
                 : [flags_in] "m"(flags_in)
                 : "si", "di", "memory");
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.flags = carry ? carry_flag : 0;
}
