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

REPLACEABLE void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

REPLACEABLE void* memset(void* dst, int value, size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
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
