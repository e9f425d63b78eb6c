# Entry of MORVEX.COM at 100h: CS = DS = ES = SS = the program segment.
# Everything up to the 386 check runs on an 8086.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        # DOS 1.x answers AL = 0 and knows neither handles nor AH = 4Ch.
        movb    $0x30, %ah
        int     $0x21
        cmpb    $2, %al
        jae     dos_ok
        movw    $old_dos_text, %dx
        movb    $0x09, %ah
        int     $0x21
        int     $0x20

dos_ok:
        # FLAGS bits 12-15 always read as set on an 8086 or 80186 and always
        # as clear on an 80286 in real mode; a 386 lets them be changed.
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
        je      no_386
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %bx
        popf
        testw   $0xF000, %ax
        jz      no_386

        # 386 code from here on.
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        # The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        calll   dos_start
        movw    $0x4C01, %ax            # dos_start never returns
        int     $0x21

no_386:
        movw    $no_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

old_dos_text:
        .ascii  "MORVEX needs DOS 2.0 or later\r\n$"
no_386_text:
        .ascii  "MORVEX needs an 80386 or later processor\r\n$"
