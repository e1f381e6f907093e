/* The snprintf family: formatting into memory. */
#include <stdint.h>
#include <stdio.h>

#include "libc_internal.h"

int vsnprintf(char* buf, size_t size, const char* format, va_list args) {
    struct vorn_sink s = {buf, size > 0 ? size - 1 : 0, 0, 0, NULL, NULL};
    vorn_format(&s, format, args);
    if (size > 0) {
        buf[s.len] = 0;
    }
    return vorn_format_result(s.total);
}

int snprintf(char* buf, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf, size, format, args);
    va_end(args);
    return n;
}

/* No bound is known: the buffer is taken to reach as far as it may. */
int vsprintf(char* buf, const char* format, va_list args) {
    return vsnprintf(buf, (size_t)(INTPTR_MAX - (intptr_t)buf), format, args);
}

int sprintf(char* buf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsprintf(buf, format, args);
    va_end(args);
    return n;
}
