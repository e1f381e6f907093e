/* vorn.h: the system interface of a Vorn user program, for C and C++.
 *
 * A program calls the kernel with SYSCALL: the call number in RAX, the
 * arguments in RDI, RSI and RDX, the result back in RAX. A result is a
 * non-negative value or a negated error number (VORN_E_*). The instruction
 * itself overwrites RCX (return address) and R11 (flags); the kernel keeps
 * every other register.
 *
 * The wrappers (vorn_calls.h, included below) cover the calls the kernel
 * implements; every other number in vorn_syscalls.h answers -VORN_E_NOSYS and
 * can be made with vorn_syscall3 directly.
 */
#ifndef VORN_H
#define VORN_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_syscalls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The program's own entry, called by the start file after the global
 * constructors; its result becomes the THREAD_EXIT code. Declared here with C
 * linkage because a freestanding C++ compiler (clang) does not treat main
 * specially and would otherwise mangle its name; a C++ main that does not
 * include this header is found under its C++ name through main.ld. */
int main(void);

/* Standard output and standard error; both go to the same serial line. */
#define VORN_STDOUT 1
#define VORN_STDERR 2

/* VORN_NAME_MAX, the longest program name vorn_thread_spawn accepts (in
 * bytes), comes with the numbers from vorn_syscalls.h. */

static inline long vorn_syscall3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

static inline long vorn_syscall0(long number) { return vorn_syscall3(number, 0, 0, 0); }

/* The wrappers of the calls the kernel implements, one for each implemented
 * row of the kernel's call table, generated from it (docs/programs.md lists
 * them). */
#include "vorn_calls.h"

/* The memory functions (compilers call them on their own) and the length of
 * a NUL-terminated text, from the C library (string.h has them all). */
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t vorn_strlen(const char* s);

/* Writes a NUL-terminated text to standard output. */
static inline long vorn_puts(const char* s) { return vorn_write(VORN_STDOUT, s, vorn_strlen(s)); }

#ifdef __cplusplus
}
#endif

#endif
