/* memmove, with string instructions like memcpy (memcmp and memchr are
 * mem_sse2.c's). */
#include <stdint.h>
#include <string.h>

void* memmove(void* dst, const void* src, size_t n) {
    if ((uintptr_t)dst - (uintptr_t)src >= n) {
        return memcpy(dst, src, n);
    }
    /* Overlapping with dst above src: copy from the end down, the last
     * n % 8 bytes one at a time, then eight bytes per step. */
    void* d = (char*)dst + n - 1;
    const void* s = (const char*)src + n - 1;
    size_t bytes = n % 8;
    size_t words = n / 8;
    __asm__ volatile("std\n\t"
                     "rep movsb\n\t"
                     "sub $7, %%rdi\n\t"
                     "sub $7, %%rsi\n\t"
                     "mov %[words], %%rcx\n\t"
                     "rep movsq\n\t"
                     "cld"
                     : "+D"(d), "+S"(s), "+c"(bytes)
                     : [words] "r"(words)
                     : "memory");
    return dst;
}
