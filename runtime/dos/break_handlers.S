# What DOS calls on Ctrl-C (INT 23h) and on a critical error (INT 24h).
        .code16
        .text
        .globl ctrl_c_handler, critical_error_handler

# DOS calls it from inside one of the program's own calls, with the
# program's registers and on its stack. Inside a line's output (and inside
# its own end of the run) it notes the Ctrl-C and returns with every
# register as it was, and DOS makes the call again: the line is finished and
# the run ends at its line feed. At any other call the buffer's whole lines
# are written out and the run ends at once, through the runtime's exit.
ctrl_c_handler:
        cmpb    $0, %cs:ctrl_c_waits
        je      1f
        movb    $1, %cs:ctrl_c_pending
        iret                            # restores the flags the compare set
1:      pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        cld
        movzwl  %sp, %esp
        calll   end_on_ctrl_c           # never returns

# The call that met the error fails: the attribute read or write it was
# reports failure, and the entry goes as any failed read or write does.
# DOS 3.0 and later offer "Fail" (AH bit 3). DOS 2 offers only Ignore, which
# goes on with a sector never read and may write it back; Retry, which never
# ends on a drive that stays not ready; and Abort, which ends the program
# without its exit, so that lines already formatted are lost. There the
# handler returns to the program's call itself, with carry set: DOS 2 has
# lowered its InDOS count before the INT 24h, marked the buffer of the
# failed transfer free, and clears its error mode at the program's next call
# above 0Ch, which every way on from a failed call makes.
critical_error_handler:
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
        # Below DOS's own return address: the program's AX to DS, then its
        # INT 21h return.
1:      addw    $8, %sp
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        movw    %sp, %bp
        orb     $1, 10(%bp)             # carry in the flags the program's IRET restores
        popw    %bp
        popw    %ds
        popw    %es
        movw    $83, %ax                # "fail on INT 24h"
        iret
