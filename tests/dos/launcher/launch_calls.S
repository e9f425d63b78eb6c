# The launcher's calls that C++ cannot make: EXEC, which on DOS 2 returns
# with every register but CS:IP lost, and the INT 21h hook.
        .code16
        .text
        .globl exec_program, hook_int21
        .globl old_int21, hook_ax, hook_count, hook_mode, critical_ah
        .globl critical_answer, ctrl_c_returned

# int16_t exec_program(const char *path, const void *parameters): 0 once the
# program has ended, -1 when DOS could not start it. Arguments in EAX, EDX.
exec_program:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movl    %esp, %cs:saved_esp
        movw    %dx, %bx
        movw    %ax, %dx
        movw    $0x4B00, %ax
        int     $0x21
        movw    %cs, %bx                # no instruction here may change the carry
        movw    %bx, %ss
        movl    %cs:saved_esp, %esp
        movw    %bx, %ds
        movw    %bx, %es
        sbbl    %eax, %eax
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

# INT 21h while the program runs: its calls go on to DOS, except the
# hook_count-th call with AX = hook_ax, which meets what DOS does on a
# Ctrl-C found at a call's start (mode 'C') or a critical error in the call
# ('F': DOS 3 and later, which offer Fail; 'D': DOS 2, which does not), or
# comes back unmade, every register as it was ('R'). Mode 'T' is 'C' twice:
# the next call with AX = hook_ax, made inside the handler or after it,
# meets a second Ctrl-C.
hook_int21:
        cmpw    $0, %cs:hook_count      # 0 once the call was met
        je      chain
        cmpw    %cs:hook_ax, %ax
        jne     chain
        decw    %cs:hook_count
        jnz     chain
        cmpb    $'R', %cs:hook_mode
        jne     1f
        iret
1:      cmpb    $'C', %cs:hook_mode
        je      ctrl_c
        cmpb    $'T', %cs:hook_mode
        jne     critical
        movb    $'C', %cs:hook_mode
        incw    %cs:hook_count
ctrl_c:
        # DOS issues INT 23h with the caller's registers, on its stack. A
        # handler that returns asks for the call to be made.
        int     $0x23
        movb    $1, %cs:ctrl_c_returned
        jmp     chain

critical:
        # DOS's own layout below the INT 24h frame: the caller's registers,
        # AX on top, then the caller's INT 21h frame.
        pushw   %es
        pushw   %ds
        pushw   %bp
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        movb    %cs:critical_ah, %ah
        movb    $0, %al                 # drive A:
        movw    $2, %di                 # drive not ready
        int     $0x24
        movb    %al, %cs:critical_answer
        popw    %ax
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        popw    %bp
        popw    %ds
        popw    %es
        cmpb    $3, %cs:critical_answer
        jne     chain                   # any other answer: the call is made
        pushw   %bp
        movw    %sp, %bp
        orb     $1, 6(%bp)              # carry in the caller's flags
        popw    %bp
        movw    $83, %ax
        iret

chain:
        ljmpw   *%cs:old_int21

        .data
old_int21:       .word 0, 0
hook_ax:         .word 0
hook_count:      .word 0
hook_mode:       .byte 0
critical_ah:     .byte 0
critical_answer: .byte 0xFF
ctrl_c_returned: .byte 0
        .balign 4
saved_esp:       .long 0
