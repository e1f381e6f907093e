/* memcpy and memset, which compilers also call on their own (for structure
 * copies and initialisers). Both are string instructions, so no compiler can
 * turn their loops back into calls to themselves: eight bytes per step
 * (MOVSQ, STOSQ), then the last n % 8 one at a time. Unaligned addresses
 * cost the processor a little but are always correct. */
#include <stdint.h>
#include <string.h>

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    size_t words = n / 8;
    size_t bytes = n % 8;
    __asm__ volatile("rep movsq" : "+D"(d), "+S"(src), "+c"(words) : : "memory");
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(bytes) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    const uint64_t pattern = (unsigned char)c * 0x0101010101010101u;
    size_t words = n / 8;
    size_t bytes = n % 8;
    __asm__ volatile("rep stosq" : "+D"(d), "+c"(words) : "a"(pattern) : "memory");
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(pattern) : "memory");
    return dst;
}
