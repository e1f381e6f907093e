/* stdlib.h: the heap, program end, number conversions, sorting.
 *
 * The heap is a region of the program's own image (zero-initialised data):
 * VORN_HEAP_DEFAULT bytes unless the program's recipe sets HEAP_SIZE. malloc
 * and friends return 16-byte aligned memory, or NULL (errno ENOMEM) when the
 * region has no room. A program and the libraries it loads share one heap. */
#ifndef VORN_STDLIB_H
#define VORN_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

/* 1 MiB: room for thousands of small blocks. */
#define VORN_HEAP_DEFAULT (1024 * 1024)

/* The code abort() ends the task with (as a shell reports SIGABRT). */
#define VORN_ABORT_CODE 134

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
void* aligned_alloc(size_t alignment, size_t size);

/* exit runs the handlers registered with atexit (and C++'s destructors of
 * static objects), last registered first, then writes out stdout and ends
 * the task with the code; returning from main does the same. _Exit ends the
 * task at once. abort writes out stdout and ends with VORN_ABORT_CODE.
 * There is no fixed limit on handlers: past the first 32, the list grows
 * from the heap, and atexit answers non-zero only when the heap has no room
 * for it. */
__attribute__((noreturn)) void exit(int code);
__attribute__((noreturn)) void _Exit(int code);
__attribute__((noreturn)) void abort(void);
int atexit(void (*fn)(void));

int atoi(const char* s);
long atol(const char* s);
long long atoll(const char* s);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
long long strtoll(const char* s, char** end, int base);
unsigned long long strtoull(const char* s, char** end, int base);

/* Floating point from text: decimal or hexadecimal (0x1.8p3), inf,
 * infinity, nan and nan(chars), after white space and a sign; the nearest
 * value (ties to even), ERANGE in errno on overflow (HUGE_VAL) and on an
 * inexact result below the smallest normal value. */
double strtod(const char* s, char** end);
float strtof(const char* s, char** end);
long double strtold(const char* s, char** end);
double atof(const char* s);

int abs(int v);
long labs(long v);
long long llabs(long long v);

void qsort(void* base, size_t count, size_t size, int (*cmp)(const void*, const void*));
void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*cmp)(const void*, const void*));

/* Pseudo-random numbers from 0 to RAND_MAX; each seed gives the same
 * sequence on every run, and a program that never calls srand has seed 1. */
#define RAND_MAX 0x7fffffff
int rand(void);
void srand(unsigned seed);

/* A program has no environment: always NULL. */
char* getenv(const char* name);

/* Quotient and remainder; the rest of C's <stdlib.h> that C++'s <cstdlib>
 * names. There is no command processor (system(NULL) is 0, any command
 * -1). */
typedef struct {
    int quot;
    int rem;
} div_t;
typedef struct {
    long quot;
    long rem;
} ldiv_t;
typedef struct {
    long long quot;
    long long rem;
} lldiv_t;

div_t div(int num, int den);
ldiv_t ldiv(long num, long den);
lldiv_t lldiv(long long num, long long den);

int system(const char* command);

#ifdef __cplusplus
}
#endif

#endif
