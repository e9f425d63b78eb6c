/* MORVEX.COM: one flat image loaded at offset 100h of its segment. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

psp_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Static constructors would need a caller: there must be none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}

ASSERT(SIZEOF(.init_array) == 0, "MORVEX.COM must have no static constructors")
ASSERT(image_end - 0x100 <= 4096, "MORVEX.COM must stay within 4 KiB")
ASSERT(__bss_end <= 0xF000, "MORVEX.COM must leave 4 KiB of its segment for the stack")
