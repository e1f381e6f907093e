/* memmove (with string instructions, like memcpy), memcmp and memchr. */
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

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* s, int c, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == (unsigned char)c) {
            return (void*)(p + i);
        }
    }
    return NULL;
}
