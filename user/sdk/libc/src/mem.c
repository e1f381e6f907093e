/* memcpy and memset, which compilers also call on their own (for structure
 * copies and initialisers). Both are string instructions, so no compiler can
 * turn their loops back into calls to themselves: eight bytes per step
 * (MOVSQ, STOSQ), then the last n % 8 one at a time. Unaligned addresses
 * cost the processor a little but are always correct. */
#include <stdint.h>
#include <string.h>

/* A block shorter than eight bytes (the formatter makes many) skips straight
 * to the byte steps. */
void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    size_t count = n;
    __asm__ volatile("cmp $8, %[n]\n\t"
                     "jb 1f\n\t"
                     "shr $3, %%rcx\n\t"
                     "rep movsq\n\t"
                     "mov %k[n], %%ecx\n\t"
                     "and $7, %%ecx\n"
                     "1:\trep movsb"
                     : "+D"(d), "+S"(src), "+c"(count)
                     : [n] "d"(n)
                     : "memory", "cc");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    size_t count = n;
    uint64_t pattern = (unsigned char)c;
    uint64_t ones;
    __asm__ volatile("cmp $8, %[n]\n\t"
                     "jb 1f\n\t"
                     "movabs $0x0101010101010101, %[ones]\n\t"
                     "imul %[ones], %%rax\n\t"
                     "shr $3, %%rcx\n\t"
                     "rep stosq\n\t"
                     "mov %k[n], %%ecx\n\t"
                     "and $7, %%ecx\n"
                     "1:\trep stosb"
                     : "+D"(d), "+c"(count), "+a"(pattern), [ones] "=&r"(ones)
                     : [n] "d"(n)
                     : "memory", "cc");
    return dst;
}
