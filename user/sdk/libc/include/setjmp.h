/* setjmp.h: non-local jumps. setjmp(env) saves the caller's registers in env
 * and returns 0; longjmp(env, v) returns from that setjmp again, with v (1 if
 * v is 0), as long as the function that called setjmp has not returned.
 * Locals of that function changed after setjmp keep their new values only if
 * they are volatile. There are no signals, so there is no sigsetjmp. */
#ifndef VORN_SETJMP_H
#define VORN_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* RBX, RBP, R12-R15, the stack pointer and the return address. */
typedef long jmp_buf[8];

__attribute__((returns_twice)) int setjmp(jmp_buf env);
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);

#ifdef __cplusplus
}
#endif

#endif
