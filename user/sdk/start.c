/* start.c: the start file linked into every Vorn program (static or
 * position-independent; never into a library).
 *
 * The kernel enters the program at _start with the stack pointer 8 below a
 * 16-byte boundary (as just after a call) and nothing on the stack: no
 * argument count, argument vector, environment or auxiliary vector. Before
 * that it has loaded the program and every library it needs and applied all
 * their relocations itself, so no code here relocates anything.
 *
 * Constructors: the program's own .init_array is walked here, between the
 * linker-defined bounds __init_array_start and __init_array_end. That works
 * for both kinds of program: a static one has absolute entries, and in a
 * position-independent one the kernel has already rewritten every entry
 * through its RELATIVE relocations. Nobody runs a library's DT_INIT or
 * DT_INIT_ARRAY: the kernel links libraries but calls no code in them, and
 * the program cannot find them (it is told nothing about them). Libraries
 * therefore have no global constructors; the relocation check refuses one
 * that has.
 */
#include "vorn.h"

int main(void);

typedef void (*vorn_init_fn)(void);
extern vorn_init_fn __init_array_start[] __attribute__((visibility("hidden")));
extern vorn_init_fn __init_array_end[] __attribute__((visibility("hidden")));

__attribute__((noreturn, used)) void vorn_start_c(void) {
    for (vorn_init_fn* f = __init_array_start; f != __init_array_end; ++f) {
        (*f)();
    }
    vorn_thread_exit(main());
}

/* No frame above this one: RBP 0 ends a debugger's backtrace. The stack is
 * realigned so vorn_start_c starts like any called function. */
__asm__(".text\n"
        ".globl _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "    xor %ebp, %ebp\n"
        "    and $-16, %rsp\n"
        "    call vorn_start_c\n"
        "    ud2\n"
        ".size _start, . - _start\n");

/* A program ends with THREAD_EXIT and never runs global destructors, so
 * registering one does nothing. C++ compilers call this for every global
 * object with a destructor. */
int __cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
    (void)fn;
    (void)arg;
    (void)dso;
    return 0;
}
void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;

/* The memory functions in string instructions, so no compiler can turn their
 * loops back into calls to themselves. */
void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    if ((uintptr_t)dst - (uintptr_t)src >= n) {
        return memcpy(dst, src, n);
    }
    /* Overlapping with dst above src: copy from the end down. */
    void* d = (char*)dst + n - 1;
    const void* s = (const char*)src + n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const volatile unsigned char* x = (const volatile unsigned char*)a;
    const volatile unsigned char* y = (const volatile unsigned char*)b;
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t vorn_strlen(const char* s) {
    const volatile char* p = s;
    size_t n = 0;
    while (p[n] != 0) {
        ++n;
    }
    return n;
}
