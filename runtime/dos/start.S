# Entry of MORVEX.COM at 100h: CS = DS = ES = SS = the program segment.
# Everything up to the 386 check runs on an 8086.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        # DOS gives a .COM its largest free block, and may still leave the
        # stack at FFFEh when the block is smaller than 64 KiB. Nothing is
        # pushed, called or zeroed until the block is known to hold the
        # image, the data and the stack reserve (com.ld); the stack then
        # starts at the block's end.
        movw    0x02, %ax               # PSP: the first paragraph past the block
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $0x1000, %ax
        jae     memory_ok               # the whole segment, stack at its top
        cmpw    $memory_needed, %ax
        jb      no_memory
        movb    $4, %cl
        shlw    %cl, %ax
        movw    %ax, %sp
memory_ok:

        # DOS 1.x answers AL = 0 and knows neither handles nor AH = 4Ch.
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        movw    $old_dos_text, %dx
        jb      end_with_text

        # FLAGS bits 12-15 always read as set on an 8086 or 80186 and always
        # as clear on an 80286 in real mode; a 386 lets them be changed.
        movw    $no_386_text, %dx
        pushf
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      end_with_text
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %bx
        popf
        testw   $0xF000, %ax
        jz      end_with_text

        # 386 code from here on.
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        # Ctrl-C and critical errors, once the output buffer is set up.
        # DOS puts both vectors back from the PSP when the program ends.
        movw    $0x2523, %ax
        movw    $ctrl_c_handler, %dx
        int     $0x21
        movw    $0x2524, %ax
        movw    $critical_error_handler, %dx
        int     $0x21
        # The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        calll   dos_start               # never returns

no_memory:
        # The block ends below the stack DOS set: the PSP's own tail area,
        # no longer needed, holds what DOS pushes for the two calls below.
        movw    $0x100, %sp
        movw    $no_memory_text, %dx

# Prints the $-terminated text at DX and ends with status 1 (on DOS 1.x,
# which has no status, the old way).
end_with_text:
        movb    $0x09, %ah
        int     $0x21
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        jb      1f
        movw    $0x4C01, %ax
        int     $0x21
1:      int     $0x20

old_dos_text:
        .ascii  "MORVEX needs DOS 2.0 or later\r\n$"
no_386_text:
        .ascii  "MORVEX needs an 80386 or later processor\r\n$"
no_memory_text:
        .ascii  "MORVEX needs more memory\r\n$"
