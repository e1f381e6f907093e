// The SDK's C library as the host tests see it: its public functions under
// their vl_ names (user/sdk/libc/src/host_names.h), beside the host's own C
// library, which the tests compare them with.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "heap.h"

extern "C" {

// Declares the library's functions under a vl_ prefix, so that a test can link them beside the
// host's functions of the plain names and call both in one expression. The extern "C" block gives
// them unmangled names, which carry no parameter types: a declaration that disagrees with its
// definition would still link and then misbehave, so the two have to be changed together. The
// structs and vl_jmp_buf belong to that agreement, as they fix the layout both sides use.
void* vl_memcpy(void* dst, const void* src, size_t n);
void* vl_memmove(void* dst, const void* src, size_t n);
void* vl_memset(void* dst, int c, size_t n);
int vl_memcmp(const void* a, const void* b, size_t n);
void* vl_memchr(const void* s, int c, size_t n);
size_t vl_strlen(const char* s);
size_t vl_strnlen(const char* s, size_t max);
int vl_strcmp(const char* a, const char* b);
int vl_strncmp(const char* a, const char* b, size_t n);
char* vl_strcpy(char* dst, const char* src);
char* vl_strncpy(char* dst, const char* src, size_t n);
char* vl_strcat(char* dst, const char* src);
char* vl_strncat(char* dst, const char* src, size_t n);
char* vl_strchr(const char* s, int c);
char* vl_strrchr(const char* s, int c);
char* vl_strstr(const char* haystack, const char* needle);
size_t vl_strspn(const char* s, const char* accept);
size_t vl_strcspn(const char* s, const char* reject);
char* vl_strpbrk(const char* s, const char* accept);
// The first call passes the text and later ones null; the position lives in *save, so several
// texts can be split at once, which vl_strtok's single hidden position does not allow.
char* vl_strtok_r(char* s, const char* delim, char** save);
int vl_strcoll(const char* a, const char* b);
size_t vl_strxfrm(char* dst, const char* src, size_t n);
char* vl_strdup(const char* s);
char* vl_strndup(const char* s, size_t max);

int vl_isalnum(int c);
int vl_isalpha(int c);
int vl_isblank(int c);
int vl_iscntrl(int c);
int vl_isdigit(int c);
int vl_isgraph(int c);
int vl_islower(int c);
int vl_isprint(int c);
int vl_ispunct(int c);
int vl_isspace(int c);
int vl_isupper(int c);
int vl_isxdigit(int c);
int vl_tolower(int c);
int vl_toupper(int c);

// The string tests call vorn_heap_init with a memory region before they allocate.
void* vl_malloc(size_t size);
void* vl_calloc(size_t count, size_t size);
void* vl_realloc(void* p, size_t size);
void vl_free(void* p);
void* vl_aligned_alloc(size_t alignment, size_t size);
int vl_atoi(const char* s);
long vl_strtol(const char* s, char** end, int base);
unsigned long vl_strtoul(const char* s, char** end, int base);
long long vl_strtoll(const char* s, char** end, int base);
unsigned long long vl_strtoull(const char* s, char** end, int base);
long vl_labs(long v);
// Returned by value, so the order and types of the fields matter. Division truncates towards zero
// and the remainder takes the sign of num: -7 by 2 gives quot -3 and rem -1.
struct vl_div_t {
    int quot;
    int rem;
};
struct vl_ldiv_t {
    long quot;
    long rem;
};
struct vl_lldiv_t {
    long long quot;
    long long rem;
};
vl_div_t vl_div(int num, int den);
vl_ldiv_t vl_ldiv(long num, long den);
vl_lldiv_t vl_lldiv(long long num, long long den);
int vl_system(const char* command);
struct vl_imaxdiv_t {
    intmax_t quot;
    intmax_t rem;
};
intmax_t vl_imaxabs(intmax_t v);
vl_imaxdiv_t vl_imaxdiv(intmax_t num, intmax_t den);
intmax_t vl_strtoimax(const char* s, char** end, int base);
uintmax_t vl_strtoumax(const char* s, char** end, int base);
int vl_atexit(void (*fn)(void));
// The form C++ compilers use to register destructors of static objects: fn is later called with
// arg, and dso names the module it belongs to.
int vl___cxa_atexit(void (*fn)(void*), void* arg, void* dso);
void vl_qsort(void* base, size_t count, size_t size, int (*cmp)(const void*, const void*));
void* vl_bsearch(const void* key, const void* base, size_t count, size_t size,
                 int (*cmp)(const void*, const void*));

double vl_strtod(const char* s, char** end);
float vl_strtof(const char* s, char** end);
long double vl_strtold(const char* s, char** end);
double vl_atof(const char* s);
int vl_sscanf(const char* s, const char* format, ...);
int vl_vsscanf(const char* s, const char* format, va_list args);

int vl_snprintf(char* buf, size_t size, const char* format, ...);
int vl_vsnprintf(char* buf, size_t size, const char* format, va_list args);
int vl_sprintf(char* buf, const char* format, ...);

// Separate from the host's errno, so a test must clear and read each one around its own call.
extern int vl_errno;

char* vl_strerror(int number);
int vl_rand(void);
void vl_srand(unsigned seed);
char* vl_getenv(const char* name);
int vl_strcasecmp(const char* a, const char* b);
int vl_strncasecmp(const char* a, const char* b, size_t n);
char* vl_strtok(char* s, const char* delim);
// As an array type it reaches both functions as a pointer, so vl_setjmp fills the caller's own
// buffer. Its size must cover everything that function stores.
typedef long vl_jmp_buf[8];
// The attribute warns the compiler that the call can return a second time, through vl_longjmp, so
// it must not rely on register values kept across it.
__attribute__((returns_twice)) int vl_setjmp(vl_jmp_buf env);
__attribute__((noreturn)) void vl_longjmp(vl_jmp_buf env, int value);

} // extern "C"
