/* liblcshared: a library on the program's C library: what it allocates the
 * program frees, and what it prints goes into the program's stdout. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lcshared.h"

char* lcshared_make(const char* who) {
    const size_t n = strlen(who) + 32;
    char* text = (char*)malloc(n);
    if (text != NULL) {
        snprintf(text, n, "made by the library for %s", who);
    }
    return text;
}

void lcshared_finish_line(void) { printf("and finished by the library\n"); }
