/* stdio.h: formatted and plain output to standard output and standard error
 * (both reach the serial line through WRITE; there is no input and no file).
 *
 * stdout is line-buffered: a line leaves in one WRITE when its '\n' is
 * written (so another task's or the kernel's output never lands inside it),
 * or when the buffer (BUFSIZ bytes) fills, at fflush and at exit. stderr is
 * unbuffered: what one call writes leaves before the call returns. Both end
 * lines with CR LF as the console expects: every '\n' is written as "\r\n"
 * (a program's own "\r\n" as "\r\r\n"), so one CR before each LF is the
 * line end and the rest the program's.
 *
 * printf's conversions: d i u x X o c s p %, and f F e E g G a A of a double
 * or (L) a long double, each as glibc prints it; the flags - 0 + space #,
 * width and precision (also *), the length modifiers hh h l ll z j t L. %n is
 * refused (it consumes its argument and writes nothing). Other conversions
 * are printed as written. */
#ifndef VORN_STDIO_H
#define VORN_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorn_file FILE;

#define EOF (-1)
#define BUFSIZ 256

extern FILE __vorn_stdout;
extern FILE __vorn_stderr;
#define stdout (&__vorn_stdout)
#define stderr (&__vorn_stderr)

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int sprintf(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
int vfprintf(FILE* f, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int vsprintf(char* buf, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int vsnprintf(char* buf, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Formatted input from a string: the conversions d i u o x X p c s [set]
 * [^set] n % and f F e E g G a A, assignment suppression (*), widths and
 * the length modifiers hh h l ll j z t L; the number of assignments, or EOF
 * when the input ended before the first. */
int sscanf(const char* s, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int vsscanf(const char* s, const char* format, va_list args) __attribute__((format(scanf, 2, 0)));

int fputc(int c, FILE* f);
int putc(int c, FILE* f);
int putchar(int c);
int fputs(const char* s, FILE* f);
int puts(const char* s);
size_t fwrite(const void* p, size_t size, size_t count, FILE* f);
/* Writes out what f holds (every stream for NULL): 0, or EOF when a WRITE
 * failed. */
int fflush(FILE* f);

/* Writes "s: " (for a non-empty s), strerror(errno) and a new line to
 * stderr. */
void perror(const char* s);

/* Reading and files. There is no input and there are no files: the reads
 * (getchar, fgetc, getc, fgets, fread, ungetc, scanf, fscanf and their v
 * forms) find nothing and return EOF (fgets NULL, fread 0) with errno
 * EBADF, the calls that name a file fail with ENOENT and positioning fails
 * with ESPIPE. setvbuf makes stdout or stderr unbuffered (_IONBF) or
 * line-buffered (_IOLBF, _IOFBF); the stream keeps its own buffer.
 * sscanf and vsscanf (above) read from a string. */
typedef long long fpos_t;

#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2
#define FILENAME_MAX 256
#define FOPEN_MAX 2

FILE* fopen(const char* path, const char* mode);
FILE* freopen(const char* path, const char* mode, FILE* f);
int fclose(FILE* f);
int remove(const char* path);
int rename(const char* from, const char* to);
FILE* tmpfile(void);
char* tmpnam(char* name);
size_t fread(void* p, size_t size, size_t count, FILE* f);
int fgetc(FILE* f);
int getc(FILE* f);
int getchar(void);
char* fgets(char* s, int n, FILE* f);
int ungetc(int c, FILE* f);
int scanf(const char* format, ...) __attribute__((format(scanf, 1, 2)));
int fscanf(FILE* f, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int vscanf(const char* format, va_list args) __attribute__((format(scanf, 1, 0)));
int vfscanf(FILE* f, const char* format, va_list args) __attribute__((format(scanf, 2, 0)));
int fseek(FILE* f, long offset, int whence);
long ftell(FILE* f);
int fgetpos(FILE* f, fpos_t* pos);
int fsetpos(FILE* f, const fpos_t* pos);
void rewind(FILE* f);
void clearerr(FILE* f);
int feof(FILE* f);
int ferror(FILE* f);
void setbuf(FILE* f, char* buf);
int setvbuf(FILE* f, char* buf, int mode, size_t size);

#ifdef __cplusplus
}
#endif

#endif
