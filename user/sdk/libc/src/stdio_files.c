/* stdio's calls for input and for files, in a system that gives a program
 * neither: there is no stdin and no file system. Reads find nothing (EOF,
 * with the stream's error indicator set and errno EBADF, as for a stream
 * not open for reading), the calls that name a file fail with ENOENT, and
 * positioning fails with ESPIPE (stdout and stderr are the serial line).
 * setvbuf does change how stdout and stderr are buffered. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "libc_internal.h"

static int read_fails(FILE* f) {
    if (f != NULL) {
        f->error = 1;
    }
    errno = EBADF;
    return EOF;
}

static int no_position(void) {
    errno = ESPIPE;
    return -1;
}

FILE* fopen(const char* path, const char* mode) {
    (void)path;
    (void)mode;
    errno = ENOENT;
    return NULL;
}

FILE* freopen(const char* path, const char* mode, FILE* f) {
    (void)path;
    (void)mode;
    (void)f;
    errno = ENOENT;
    return NULL;
}

/* stdout and stderr stay usable after fclose: it writes out what they
 * hold. */
int fclose(FILE* f) { return fflush(f); }

int remove(const char* path) {
    (void)path;
    errno = ENOENT;
    return -1;
}

int rename(const char* from, const char* to) {
    (void)from;
    (void)to;
    errno = ENOENT;
    return -1;
}

FILE* tmpfile(void) {
    errno = ENOSYS;
    return NULL;
}

char* tmpnam(char* name) {
    (void)name;
    return NULL;
}

size_t fread(void* p, size_t size, size_t count, FILE* f) {
    (void)p;
    (void)size;
    (void)count;
    read_fails(f);
    return 0;
}

int fgetc(FILE* f) { return read_fails(f); }
int getc(FILE* f) { return read_fails(f); }
int getchar(void) { return read_fails(NULL); }
int ungetc(int c, FILE* f) {
    (void)c;
    return read_fails(f);
}

char* fgets(char* s, int n, FILE* f) {
    (void)s;
    (void)n;
    read_fails(f);
    return NULL;
}

int vfscanf(FILE* f, const char* format, va_list args) {
    (void)format;
    (void)args;
    return read_fails(f);
}

int vscanf(const char* format, va_list args) {
    (void)format;
    (void)args;
    return read_fails(NULL);
}

int fscanf(FILE* f, const char* format, ...) {
    (void)format;
    return read_fails(f);
}

int scanf(const char* format, ...) {
    (void)format;
    return read_fails(NULL);
}

int fseek(FILE* f, long offset, int whence) {
    (void)f;
    (void)offset;
    (void)whence;
    return no_position();
}

long ftell(FILE* f) {
    (void)f;
    return no_position();
}

int fgetpos(FILE* f, fpos_t* pos) {
    (void)f;
    (void)pos;
    return no_position();
}

int fsetpos(FILE* f, const fpos_t* pos) {
    (void)f;
    (void)pos;
    return no_position();
}

void rewind(FILE* f) { f->error = 0; }
void clearerr(FILE* f) { f->error = 0; }
int feof(FILE* f) {
    (void)f;
    return 0;
}
int ferror(FILE* f) { return f->error; }

/* The stream keeps its own buffer (buf is not used); _IONBF writes out at
 * the end of every call, _IOLBF and _IOFBF at each line's end. */
int setvbuf(FILE* f, char* buf, int mode, size_t size) {
    (void)buf;
    (void)size;
    if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF) {
        errno = EINVAL;
        return -1;
    }
    fflush(f);
    f->line_buffered = mode != _IONBF;
    return 0;
}

void setbuf(FILE* f, char* buf) { setvbuf(f, buf, buf == NULL ? _IONBF : _IOFBF, BUFSIZ); }
