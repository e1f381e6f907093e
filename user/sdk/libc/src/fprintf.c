/* fprintf and vprintf, over stdio.c's vfprintf. */
#include <stdio.h>

int fprintf(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }
