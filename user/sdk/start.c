/* start.c: the start file linked into every Vorn program (static or
 * position-independent; never into a library).
 *
 * The kernel enters the program at _start with the stack pointer 8 below a
 * 16-byte boundary (as just after a call) and nothing on the stack: no
 * argument count, argument vector, environment or auxiliary vector (main
 * gets argc 0). Before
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
 *
 * The end: main's result goes to exit (C library), which runs the handlers
 * registered with atexit and the destructors of static objects, writes out
 * stdout and ends the task with THREAD_EXIT.
 */
#include <stdlib.h>

#include "vorn.h"

typedef void (*vorn_init_fn)(void);
extern vorn_init_fn __init_array_start[] __attribute__((visibility("hidden")));
extern vorn_init_fn __init_array_end[] __attribute__((visibility("hidden")));

/* main is called as main(0, argv) with argv holding only its closing null
 * pointer (the kernel passes no arguments), which serves int main(void) and
 * int main(int argc, char** argv) alike under the x86-64 calling convention;
 * main is reached here under a name of its own with the second form. */
extern int vorn_main_with_arguments(int argc, char** argv) __asm__("main");
static char* no_arguments[] = {0};

__attribute__((noreturn, used)) void vorn_start_c(void) {
    for (vorn_init_fn* f = __init_array_start; f != __init_array_end; ++f) {
        (*f)();
    }
    exit(vorn_main_with_arguments(0, no_arguments));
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

/* The C++ runtime names the image that registers a destructor by the address
 * of its __dso_handle; each program has its own (libraries have none: they
 * have no static objects of their own to destroy). */
void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;
