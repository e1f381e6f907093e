/* The streams stdout (line-buffered) and stderr (unbuffered), both written
 * with WRITE (see stdio.h for what a line is and how lines end), and printf
 * and vfprintf. fputs.c and fprintf.c have the rest of stdio. */
#include <stdio.h>

#include "libc_internal.h"
#include "vorn.h"

static char stdout_buf[BUFSIZ];
static char stderr_buf[128];
FILE __vorn_stdout = {stdout_buf, sizeof stdout_buf, 0, VORN_STDOUT, 1, 0};
FILE __vorn_stderr = {stderr_buf, sizeof stderr_buf, 0, VORN_STDERR, 0, 0};

void vorn_stdio_flush(FILE* f) {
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

void vorn_stdio_flush_all(void) {
    vorn_stdio_flush(stdout);
    vorn_stdio_flush(stderr);
}

/* Every '\n' goes out as "\r\n" (a terminal's ONLCR), a '\r' before it
 * or not: the console needs the CR, and a reader that drops one CR before
 * each LF (./vorn try) gets back the bytes the program wrote. The '\n' is
 * held back for one turn while the '\r' goes in. */
void vorn_stdio_put(FILE* f, const char* p, size_t n) {
    vorn_exit_flush = vorn_stdio_flush_all;
    const char* const end = p + n;
    int cr_added = 0;
    while (p != end) {
        char c = *p;
        if (c == '\n' && !cr_added) {
            c = '\r';
            cr_added = 1;
        } else {
            ++p;
            cr_added = 0;
        }
        if (f->len == f->cap) {
            vorn_stdio_flush(f);
        }
        f->buf[f->len++] = c;
        if (c == '\n' && f->line_buffered) {
            vorn_stdio_flush(f);
        }
    }
}

int vorn_stdio_end(FILE* f) {
    if (!f->line_buffered) {
        vorn_stdio_flush(f);
    }
    return f->error ? EOF : 0;
}

static void drain_to_file(struct vorn_sink* s) {
    vorn_stdio_put(s->file, s->buf, s->len);
    s->len = 0;
}

int vfprintf(FILE* f, const char* format, va_list args) {
    char chunk[128];
    struct vorn_sink s = {chunk, sizeof chunk, 0, 0, drain_to_file, f};
    vorn_format(&s, format, args);
    drain_to_file(&s);
    return vorn_stdio_end(f) == EOF ? -1 : vorn_format_result(s.total);
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}
