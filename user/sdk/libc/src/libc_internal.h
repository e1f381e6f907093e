/* libc_internal.h: what the parts of the C library share and programs do not
 * see. The library is built once per toolchain as a static archive (each
 * source one member, so a program links only what it uses) and also for the
 * host tests, where the renames generated from the headers give its
 * public functions a vl_ prefix. */
#ifndef VORN_LIBC_INTERNAL_H
#define VORN_LIBC_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shared between the library's members but never exported from a program. */
#ifdef VORN_LIBC_HOST
#define VORN_HIDDEN
#else
#define VORN_HIDDEN __attribute__((visibility("hidden")))
#endif

/* The heap region: heap_region.c's, VORN_HEAP_DEFAULT bytes, unless the
 * program brings its own (the recipe's HEAP_SIZE compiles heap_region.c
 * again with another size into the program). */
extern unsigned char __vorn_heap[] VORN_HIDDEN;
extern const size_t __vorn_heap_size VORN_HIDDEN;

/* Gives malloc the region [base, base + size) and forgets every earlier
 * block. malloc calls it with the heap region on its first use. */
VORN_HIDDEN void vorn_heap_init(void* base, size_t size);

/* Set by atexit.c when the first handler is registered; exit calls it to
 * run the handlers. */
extern void (*vorn_exit_handlers)(void) VORN_HIDDEN;

/* Set by stdio when a stream first holds data; exit and abort call it to
 * write out what the streams hold. A program that never prints leaves it
 * null and links no stdio. */
extern void (*vorn_exit_flush)(void) VORN_HIDDEN;

/* Calls vorn_exit_flush if stdio set it. */
VORN_HIDDEN void vorn_flush_streams(void);

/* Writes the NUL-terminated msg to standard error and aborts: the end for
 * broken invariants of the heap and the C++ runtime, without stdio. */
__attribute__((noreturn)) VORN_HIDDEN void vorn_fatal(const char* msg);

/* A stream: buf holds len of cap bytes not yet written to fd. */
struct vorn_file {
    char* buf;
    size_t cap;
    size_t len;
    int fd;
    unsigned char line_buffered; /* else written out at the end of every call */
    unsigned char error;         /* a WRITE failed */
};

/* Appends n bytes to f, every '\n' as "\r\n", writing each line out at its
 * end when f is line-buffered. */
VORN_HIDDEN void vorn_stdio_put(FILE* f, const char* p, size_t n);

/* Writes out what f holds; and every stream. */
VORN_HIDDEN void vorn_stdio_flush(FILE* f);
VORN_HIDDEN void vorn_stdio_flush_all(void);

/* Ends a call that wrote to f: an unbuffered stream is written out. 0, or EOF
 * when a WRITE to f has failed. */
VORN_HIDDEN int vorn_stdio_end(FILE* f);

/* Where the formatter's output goes: buf holds up to cap bytes; when it is
 * full, drain empties it (len back to 0), or, without drain, the rest is
 * dropped. total counts every byte produced, dropped or not. */
struct vorn_sink {
    char* buf;
    size_t cap;
    size_t len;
    size_t total;
    void (*drain)(struct vorn_sink* s);
    FILE* file;
};

/* A conversion as printf's format gives it: the flags, width, precision
 * (-1: none given), length modifier and conversion character. */
enum {
    FLAG_MINUS = 1,
    FLAG_PLUS = 2,
    FLAG_SPACE = 4,
    FLAG_ALT = 8,
    FLAG_ZERO = 16,
};

/* The argument's type by length modifier. On x86-64, z, t and j name long
 * and unsigned long (size_t, ptrdiff_t, intmax_t and their counterparts);
 * L is long double. */
enum vorn_length { LEN_INT, LEN_HH, LEN_H, LEN_LONG, LEN_LL, LEN_LDOUBLE };

struct vorn_spec {
    unsigned flags;
    size_t width;
    int precision;
    enum vorn_length length;
    char conversion;
};

/* Appends n bytes from p; n copies of c. */
VORN_HIDDEN void vorn_put(struct vorn_sink* s, const char* p, size_t n);
VORN_HIDDEN void vorn_fill(struct vorn_sink* s, char c, size_t n);

/* Starts a field of body bytes padded to sp's width: the spaces before it
 * are written, the number of those after it (flag '-') answered. */
VORN_HIDDEN size_t vorn_pad_before(struct vorn_sink* s, const struct vorn_spec* sp, size_t body);

/* The floating-point conversions (f F e E g G a A) of one argument, read
 * from args as double or (L) long double. In a member of its own, the one
 * part of the formatter that uses floating-point registers. */
VORN_HIDDEN void vorn_format_float(struct vorn_sink* s, const struct vorn_spec* sp, va_list* args);

/* The binary floating-point formats strtod and scanf make. */
enum vorn_float_kind { VORN_FLOAT, VORN_DOUBLE, VORN_LONG_DOUBLE };

/* Parses a floating-point number (sign, digits, exponent, inf, nan) at s,
 * reading at most max bytes and no white space: the bytes it is made of (0:
 * none), its value's bytes in out (4, 8 or 10 bytes by kind), *erange true
 * when it overflowed or underflowed. */
VORN_HIDDEN size_t vorn_parse_float(const char* s, size_t max, enum vorn_float_kind kind, void* out,
                                    int* erange);

/* printf's formatter: formats into s. */
VORN_HIDDEN void vorn_format(struct vorn_sink* s, const char* format, va_list args);

/* The value printf returns for total bytes: -1 beyond INT_MAX. */
VORN_HIDDEN int vorn_format_result(size_t total);

#ifdef __cplusplus
}
#endif

#endif
