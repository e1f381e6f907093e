/* vorn.h: the system interface of a Vorn user program, for C and C++.
 *
 * A program calls the kernel with SYSCALL: the call number in RAX, the
 * arguments in RDI, RSI and RDX, the result back in RAX. A result is a
 * non-negative value or a negated error number (VORN_E_*). The instruction
 * itself overwrites RCX (return address) and R11 (flags); the kernel keeps
 * every other register.
 *
 * The wrappers below cover the calls the kernel implements; every other
 * number in vorn_syscalls.h answers -VORN_E_NOSYS and can be made with
 * vorn_syscall3 directly.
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

/* Longest program name vorn_thread_spawn accepts, in bytes. */
#define VORN_NAME_MAX 64

static inline long vorn_syscall3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

static inline long vorn_syscall0(long number) { return vorn_syscall3(number, 0, 0, 0); }

/* Writes len bytes to fd (VORN_STDOUT or VORN_STDERR): len, 0 for len 0,
 * -VORN_E_INVAL for another descriptor, -VORN_E_FAULT for a buffer the
 * program cannot read. */
static inline long vorn_write(int fd, const void* buf, size_t len) {
    return vorn_syscall3(VORN_SYS_WRITE, fd, (long)buf, (long)len);
}

/* Ends the calling task; the code is handed to the kernel. */
__attribute__((noreturn)) static inline void vorn_thread_exit(long code) {
    vorn_syscall3(VORN_SYS_THREAD_EXIT, code, 0, 0);
    __builtin_unreachable();
}

/* Asks for a task switch; it happens at the next timer tick, not in the call. */
static inline long vorn_thread_yield(void) { return vorn_syscall0(VORN_SYS_THREAD_YIELD); }

/* The calling task's id. */
static inline long vorn_thread_self(void) { return vorn_syscall0(VORN_SYS_THREAD_SELF); }

/* Starts the program whose path in the ramdisk is name[0..len) (not
 * NUL-terminated; 1 to VORN_NAME_MAX bytes): the new task's id, or
 * -VORN_E_INVAL (bad length, or a program that cannot be loaded),
 * -VORN_E_FAULT, -VORN_E_NOENT (no such program), -VORN_E_AGAIN (no free
 * task slot), -VORN_E_NOMEM or -VORN_E_NOSYS (no ramdisk). */
static inline long vorn_thread_spawn(const char* name, size_t len) {
    return vorn_syscall3(VORN_SYS_THREAD_SPAWN, (long)name, (long)len, 0);
}

/* Nanoseconds since the kernel's timer started; advances in 10 ms steps. */
static inline uint64_t vorn_clock_now(void) { return (uint64_t)vorn_syscall0(VORN_SYS_CLOCK_NOW); }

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
