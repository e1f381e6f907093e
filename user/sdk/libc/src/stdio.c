/* The streams stdout (line-buffered) and stderr (unbuffered), both written
 * with WRITE; see stdio.h for what a line is and how lines end. */
#include <stdio.h>
#include <string.h>

#include "libc_internal.h"
#include "vorn.h"

struct vorn_file {
    char* buf;
    size_t cap;
    size_t len;
    int fd;
    unsigned char line_buffered; /* else written out at the end of every call */
    unsigned char last;          /* the last byte written, for CR LF */
    unsigned char error;         /* a WRITE failed */
};

static char stdout_buf[BUFSIZ];
static char stderr_buf[128];
FILE __vorn_stdout = {stdout_buf, sizeof stdout_buf, 0, VORN_STDOUT, 1, 0, 0};
FILE __vorn_stderr = {stderr_buf, sizeof stderr_buf, 0, VORN_STDERR, 0, 0, 0};

static void flush(FILE* f) {
    const char* p = f->buf;
    size_t n = f->len;
    while (n > 0) {
        const long written = vorn_write(f->fd, p, n);
        if (written <= 0) {
            f->error = 1;
            break;
        }
        p += written;
        n -= (size_t)written;
    }
    f->len = 0;
}

static void flush_all(void) {
    flush(stdout);
    flush(stderr);
}

static void put_byte(FILE* f, char c) {
    if (f->len == f->cap) {
        flush(f);
    }
    f->buf[f->len++] = c;
    f->last = (unsigned char)c;
}

static void put_bytes(FILE* f, const char* p, size_t n) {
    vorn_exit_flush = flush_all;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n') {
            if (f->last != '\r') {
                put_byte(f, '\r');
            }
            put_byte(f, c);
            if (f->line_buffered) {
                flush(f);
            }
        } else {
            put_byte(f, c);
        }
    }
}

/* The end of every call that writes: an unbuffered stream is written out. */
static int end_call(FILE* f) {
    if (!f->line_buffered) {
        flush(f);
    }
    return f->error ? EOF : 0;
}

int fputc(int c, FILE* f) {
    const char ch = (char)c;
    put_bytes(f, &ch, 1);
    return end_call(f) == EOF ? EOF : (unsigned char)ch;
}

int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* s, FILE* f) {
    put_bytes(f, s, strlen(s));
    return end_call(f);
}

int puts(const char* s) {
    put_bytes(stdout, s, strlen(s));
    put_bytes(stdout, "\n", 1);
    return end_call(stdout);
}

size_t fwrite(const void* p, size_t size, size_t count, FILE* f) {
    size_t n;
    if (__builtin_mul_overflow(size, count, &n) || n == 0) {
        return 0;
    }
    put_bytes(f, (const char*)p, n);
    return end_call(f) == EOF ? 0 : count;
}

int fflush(FILE* f) {
    if (f == NULL) {
        flush_all();
        return stdout->error || stderr->error ? EOF : 0;
    }
    flush(f);
    return f->error ? EOF : 0;
}

static void drain_to_file(struct vorn_sink* s) {
    put_bytes(s->file, s->buf, s->len);
    s->len = 0;
}

int vfprintf(FILE* f, const char* format, va_list args) {
    char chunk[128];
    struct vorn_sink s = {chunk, sizeof chunk, 0, 0, drain_to_file, f};
    vorn_format(&s, format, args);
    drain_to_file(&s);
    return end_call(f) == EOF ? -1 : vorn_format_result(s.total);
}

int fprintf(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}
