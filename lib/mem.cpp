// memcpy and friends for the freestanding builds: the compilers emit calls to
// them even where the source never names them. Written with string
// instructions so the compiler cannot turn the loops back into calls to
// themselves.
//
// In the kernel they are weak: a FreeBSD libkern unit linked into it brings
// its own, and those take their place, for the compiler's calls too. The
// calls between them (memmove's memcpy) go through the symbol as well, since
// a weak definition is never inlined.
#include <stddef.h>
#include <stdint.h>

#if defined(VORN_KERNEL)
#define REPLACEABLE __attribute__((weak))
#else
#define REPLACEABLE
#endif

extern "C" {

// Eight bytes a step, then the last n % 8 a byte at a time: a page is 512
// steps. (Under QEMU's instruction counting each step of a rep counts as one
// instruction, so the byte forms made a page cost 4,096.)
REPLACEABLE void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    size_t words = n / 8;
    size_t rest = n % 8;
    asm volatile("rep movsq\n\t"
                 "mov %[rest], %%rcx\n\t"
                 "rep movsb"
                 : "+D"(d), "+S"(src), "+c"(words)
                 : [rest] "r"(rest)
                 : "memory");
    return dst;
}

REPLACEABLE void* memset(void* dst, int value, size_t n) {
    void* d = dst;
    size_t words = n / 8;
    const uint64_t pattern = uint64_t{0x0101010101010101} * static_cast<uint8_t>(value);
    asm volatile("rep stosq\n\t"
                 "mov %[rest], %%rcx\n\t"
                 "rep stosb"
                 : "+D"(d), "+c"(words)
                 : "a"(pattern), [rest] "r"(n % 8)
                 : "memory");
    return dst;
}

REPLACEABLE void* memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    if (d <= s || d >= s + n)
        return memcpy(dst, src, n);
    // Overlapping with the destination above the source: copy backwards.
    d += n - 1;
    s += n - 1;
    asm volatile("std; rep movsb; cld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

REPLACEABLE int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

} // extern "C"
