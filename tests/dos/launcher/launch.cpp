// LAUNCH.COM, a test program: starts a DOS program through EXEC, as a
// parent program would, under a condition that no emulator gives on demand.
//
//   LAUNCH M paragraphs PROGRAM tail   only that many paragraphs free (hex),
//                                      a guard block beyond them
//   LAUNCH C ax n PROGRAM tail         the n-th INT 21h call with AX = ax
//                                      (hex) meets a Ctrl-C at its start
//   LAUNCH T ax n PROGRAM tail         ... and the next such call another
//   LAUNCH F ax n PROGRAM tail         ... a critical error, Fail offered
//   LAUNCH D ax n PROGRAM tail         ... a critical error as DOS 2 raises it
//   LAUNCH R ax n PROGRAM tail         ... comes back without being made
//   LAUNCH N PROGRAM tail              nothing; each '!' in the tail is a 00h
//
// The tail is handed over as typed, from the blank before it. After the
// program's own output, one line says what was found; the exit status is the
// program's, or 2 and more when the launcher itself failed.
#include <stdint.h>

#include "command_tail.h"
#include "int21_call.h"
#include "runtime.h"

extern "C" {
extern const unsigned char psp_tail[128];
int16_t exec_program(const char *path, const void *parameters);
void hook_int21();
extern uint16_t old_int21[2];
extern uint16_t hook_ax;
extern uint16_t hook_count;
extern char hook_mode;
extern uint8_t critical_ah;
extern uint8_t critical_answer;
extern uint8_t ctrl_c_returned;
}

struct exec_parameters {
    uint16_t environment;  // the segment of the environment DOS copies for it
    uint16_t tail[2];      // offset, segment
    uint16_t fcb1[2];
    uint16_t fcb2[2];
} __attribute__((packed));

static char tail[128];
static char words_text[128];
static char program_name[] = "LAUNCH";
static char *words[max_words];
static unsigned char child_tail[130];
static exec_parameters parameters;
// An empty environment: its copy takes a few paragraphs, so the program's
// block is the free memory less those.
alignas(16) static char environment[16];

static uint16_t own_segment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

static uint16_t far_word(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
                 : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

static uint8_t far_byte(uint16_t segment, uint16_t offset)
{
    return static_cast<uint8_t>(far_word(segment, offset));
}

[[noreturn]] static void give_up(const char *why)
{
    out_format("launcher: %s\n", why);
    end_process(3);
}

static unsigned hex_value(const char *text)
{
    unsigned value = 0;
    for (; *text != '\0'; text++) {
        char c = *text;
        unsigned digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (digit > 15)
            give_up("a number is not hexadecimal");
        value = value * 16 + digit;
    }
    return value;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The tail from the blank after word `n` (word 1 being the first), as typed.
static const char *tail_after_word(const char *text, unsigned length, unsigned n)
{
    unsigned i = 0;
    for (unsigned w = 0; w < n; w++) {
        while (i < length && is_blank(text[i]))
            i++;
        while (i < length && !is_blank(text[i]))
            i++;
    }
    return text + i;
}

static uint16_t allocate(uint16_t paragraphs)
{
    dos_regs regs;
    regs.ax = 0x4800;
    regs.bx = paragraphs;
    int21(regs);
    if (regs.flags & carry_flag)
        give_up("cannot allocate");
    return regs.ax;
}

static uint16_t largest_free()
{
    dos_regs regs;
    regs.ax = 0x4800;
    regs.bx = 0xFFFF;
    int21(regs);
    return regs.bx;
}

static void free_block(uint16_t segment)
{
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw $0x4900, %%ax\n\tint $0x21\n\tpopw %%es"
                 : : "r"(segment) : "ax", "cc", "memory");
}

static void fill_guard(uint16_t segment, bool check, bool *intact)
{
    bool same;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\txorw %%di, %%di\n\tmovw $0x8000, %%cx\n\t"
                 "movw $0xA55A, %%ax\n\tcld\n\t"
                 "testb %2, %2\n\tjnz 1f\n\trep stosw\n\tjmp 2f\n"
                 "1:\trepe scasw\n2:\tpopw %%es"
                 : "=@ccz"(same) : "r"(segment), "q"(static_cast<uint8_t>(check))
                 : "ax", "cx", "di", "memory");
    if (check)
        *intact = same;
}

// Walks the memory chain from its first block to the block marked 'Z'.
static bool chain_intact()
{
    uint16_t first;
    asm volatile("pushw %%es\n\tmovb $0x52, %%ah\n\tint $0x21\n\tmovw %%es:-2(%%bx), %0\n\t"
                 "popw %%es"
                 : "=r"(first) : : "ax", "bx", "memory");
    uint16_t block = first;
    for (unsigned n = 0; n < 1000; n++) {
        uint8_t kind = far_byte(block, 0);
        if (kind == 'Z')
            return true;
        if (kind != 'M')
            return false;
        block = static_cast<uint16_t>(block + far_word(block, 3) + 1);
    }
    return false;
}

static void set_vector(uint8_t number, uint16_t segment, uint16_t offset)
{
    asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : : "a"(0x2500 | number), "r"(segment), "d"(offset) : "cc", "memory");
}

static void get_vector(uint8_t number, uint16_t out[2])
{
    uint16_t segment, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset) : "a"(0x3500 | number) : "cc", "memory");
    out[0] = offset;
    out[1] = segment;
}

static uint8_t run(const char *program, const char *child_text)
{
    // The program starts with DOS's own Ctrl-C and critical-error handlers,
    // which DOS keeps in the launcher's PSP, not with the launcher's.
    uint16_t cs = own_segment();
    set_vector(0x23, far_word(cs, 0x10), far_word(cs, 0x0E));
    set_vector(0x24, far_word(cs, 0x14), far_word(cs, 0x12));
    unsigned length = 0;
    for (; child_text[length] != '\0' && length < 126; length++)
        child_tail[1 + length] = static_cast<unsigned char>(
            hook_mode == 'N' && child_text[length] == '!' ? '\0' : child_text[length]);
    child_tail[0] = static_cast<unsigned char>(length);
    child_tail[1 + length] = '\r';
    parameters.environment =
        static_cast<uint16_t>(cs + reinterpret_cast<uintptr_t>(environment) / 16);
    parameters.tail[0] = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(child_tail));
    parameters.tail[1] = cs;
    parameters.fcb1[0] = 0x5C;
    parameters.fcb1[1] = cs;
    parameters.fcb2[0] = 0x6C;
    parameters.fcb2[1] = cs;
    if (exec_program(program, &parameters) != 0)
        give_up("EXEC failed");
    dos_regs regs;
    regs.ax = 0x4D00;
    int21(regs);
    return static_cast<uint8_t>(regs.ax);
}

extern "C" [[noreturn]] void dos_start()
{
    unsigned length = psp_tail[0];
    for (unsigned i = 0; i < length; i++)
        tail[i] = words_text[i] = static_cast<char>(psp_tail[1 + i]);
    tail[length] = '\0';
    int16_t count = split_command_tail(words_text, length, program_name, words);
    if (count < 3)
        give_up("usage: LAUNCH M|C|T|F|D|R|N ... PROGRAM tail");
    hook_mode = words[1][0];
    unsigned program_word = hook_mode == 'M' ? 3 : hook_mode == 'N' ? 2 : 4;
    if (count <= static_cast<int16_t>(program_word))
        give_up("no program");
    const char *program = words[program_word];
    const char *child_text = tail_after_word(tail, length, program_word);

    // The launcher keeps its own 64 KiB, no more.
    dos_regs shrink;
    shrink.ax = 0x4A00;
    shrink.bx = 0x1000;
    int21(shrink);

    if (hook_mode == 'M') {
        uint16_t free_wanted = static_cast<uint16_t>(hex_value(words[2]));
        uint16_t largest = largest_free();
        if (largest < free_wanted + 0x1000 + 0x20)
            give_up("not enough memory to arrange");
        // Below: everything else. Then the hole the program gets, then a
        // guard of all that is left, its first 64 KiB filled.
        allocate(static_cast<uint16_t>(largest - free_wanted - 0x1000 - 3));
        uint16_t hole = allocate(free_wanted);
        uint16_t guard = allocate(largest_free());
        bool intact = true;
        fill_guard(guard, false, &intact);
        uint16_t guard_header = far_word(static_cast<uint16_t>(guard - 1), 0);
        uint16_t guard_owner = far_word(static_cast<uint16_t>(guard - 1), 1);
        uint16_t guard_size = far_word(static_cast<uint16_t>(guard - 1), 3);
        free_block(hole);
        uint8_t status = run(program, child_text);
        fill_guard(guard, true, &intact);
        if (!chain_intact())
            out_format("memory chain broken\n");
        else if (far_word(static_cast<uint16_t>(guard - 1), 0) != guard_header ||
                 far_word(static_cast<uint16_t>(guard - 1), 1) != guard_owner ||
                 far_word(static_cast<uint16_t>(guard - 1), 3) != guard_size)
            out_format("the guard block's header changed\n");
        else if (!intact)
            out_format("the guard block was written\n");
        else
            out_format("memory chain intact\n");
        end_process(status);
    }

    if (hook_mode == 'N')
        end_process(run(program, child_text));

    hook_ax = static_cast<uint16_t>(hex_value(words[2]));
    hook_count = static_cast<uint16_t>(hex_value(words[3]));
    // Drive not ready in the directory area, on a write; DOS 3 and later
    // also offer Ignore, Retry and Fail.
    critical_ah = hook_mode == 'F' ? 0x3D : 0x05;
    get_vector(0x21, old_int21);
    set_vector(0x21, own_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hook_int21)));
    uint8_t status = run(program, child_text);
    set_vector(0x21, old_int21[1], old_int21[0]);
    if (hook_count != 0)
        out_format("the call was not made\n");
    else if (hook_mode == 'C' && ctrl_c_returned)
        out_format("the Ctrl-C handler returned\n");
    else if ((hook_mode == 'F' || hook_mode == 'D') && critical_answer == 0xFF)
        out_format("critical error not answered\n");
    else if (hook_mode == 'F' || hook_mode == 'D')
        out_format("critical error answered %u\n", static_cast<unsigned>(critical_answer));
    end_process(status);
}
