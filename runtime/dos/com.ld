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
/* The stack the start-up demands below the block's end. The deepest chain of
   calls (the listing line's output, a DOS call, and a Ctrl-C handled on top
   of it) takes under 400 bytes (-fstack-usage); the rest is for interrupt
   handlers, which run on whatever stack is in use, and for what DOS pushes
   before it moves to its own stack. */
stack_reserve = 2048;
/* Paragraphs the block must hold from the PSP on. */
memory_needed = (__bss_end + stack_reserve + 15) >> 4;

ASSERT(__bss_end + stack_reserve <= 0xFFFE, "MORVEX.COM must leave room in its segment for the stack")
