/* string.h: byte strings and memory blocks. */
#ifndef VORN_STRING_H
#define VORN_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);

size_t strlen(const char* s);
size_t strnlen(const char* s, size_t max);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* dst, const char* src);
/* strcpy and memcpy returning the end of what they wrote. */
char* stpcpy(char* dst, const char* src);
void* mempcpy(void* dst, const void* src, size_t n);
char* strncpy(char* dst, const char* src, size_t n);
char* strcat(char* dst, const char* src);
char* strncat(char* dst, const char* src, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* haystack, const char* needle);
size_t strspn(const char* s, const char* accept);
size_t strcspn(const char* s, const char* reject);
char* strpbrk(const char* s, const char* accept);
char* strtok(char* s, const char* delim);
char* strtok_r(char* s, const char* delim, char** save);

/* Copies into memory from malloc; NULL when the heap has no room. */
char* strdup(const char* s);
char* strndup(const char* s, size_t max);

/* The text of an error number (errno.h), as Linux words it; "Unknown error
 * N" for a number without one, in a buffer the next such call overwrites. */
char* strerror(int number);

/* The C locale's collation is byte order: strcoll is strcmp, strxfrm a
 * copy. */
int strcoll(const char* a, const char* b);
size_t strxfrm(char* dst, const char* src, size_t n);

#ifdef __cplusplus
}
#endif

#endif
