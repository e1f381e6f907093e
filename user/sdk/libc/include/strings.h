/* strings.h: comparing strings without regard to case, in the "C" locale
 * (only the letters A-Z and a-z differ in case). */
#ifndef VORN_STRINGS_H
#define VORN_STRINGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int strcasecmp(const char* a, const char* b);
/* 0 when the n bytes at a and b are the same, else not 0 (memcmp's test). */
int bcmp(const void* a, const void* b, size_t n);
int strncasecmp(const char* a, const char* b, size_t n);

#ifdef __cplusplus
}
#endif

#endif
