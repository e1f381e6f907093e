/* rwx: a program linked into one loadable segment that is writable and
 * executable (the linker's --omagic). It writes an instruction sequence into
 * its own segment, runs it and prints what it returned: the kernel maps a
 * segment that asks for PF_W and PF_X writable and without PTE_NX. */
#include "vorn.h"

/* mov eax, imm32; ret. The immediate is written at run time. */
static unsigned char code[] = {0xb8, 0, 0, 0, 0, 0xc3};

int main(void) {
    const uint32_t value = 42;
    for (unsigned i = 0; i < 4; ++i)
        code[1 + i] = (unsigned char)(value >> (8 * i));
    int (*const written)(void) = (int (*)(void))(void*)code;
    const int got = written();
    vorn_puts(got == 42 ? "rwx: ran the code it wrote: 42\r\n" : "rwx: wrong answer\r\n");
    return got == 42 ? 0 : 1;
}
