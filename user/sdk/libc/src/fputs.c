/* Plain output to the streams. */
#include <stdio.h>
#include <string.h>

#include "libc_internal.h"

/* Output calls pass their bytes to vorn_stdio_put, then let vorn_stdio_end finish the call and
   report failure as EOF. */
int fputc(int c, FILE* f) {
    const char ch = (char)c;
    vorn_stdio_put(f, &ch, 1);
    /* The cast makes byte 0xFF return 255, distinct from EOF (-1). */
    return vorn_stdio_end(f) == EOF ? EOF : (unsigned char)ch;
}

int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* s, FILE* f) {
    vorn_stdio_put(f, s, strlen(s));
    return vorn_stdio_end(f);
}

int puts(const char* s) {
    vorn_stdio_put(stdout, s, strlen(s));
    vorn_stdio_put(stdout, "\n", 1);
    return vorn_stdio_end(stdout);
}

size_t fwrite(const void* p, size_t size, size_t count, FILE* f) {
    size_t n;
    /* An overflowing or zero product writes nothing. */
    if (__builtin_mul_overflow(size, count, &n) || n == 0) {
        return 0;
    }
    vorn_stdio_put(f, (const char*)p, n);
    /* No partial count is reported: a failure gives 0. */
    return vorn_stdio_end(f) == EOF ? 0 : count;
}

int fflush(FILE* f) {
    if (f == NULL) {
        vorn_stdio_flush_all();
        return stdout->error || stderr->error ? EOF : 0;
    }
    vorn_stdio_flush(f);
    return f->error ? EOF : 0;
}
