/* strings.h: comparing strings without regard to case, in the "C" locale
 * (only the letters A-Z and a-z differ in case). */
#ifndef VORN_STRINGS_H
#define VORN_STRINGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int strcasecmp(const char* a, const char* b);
int strncasecmp(const char* a, const char* b, size_t n);

#ifdef __cplusplus
}
#endif

#endif
