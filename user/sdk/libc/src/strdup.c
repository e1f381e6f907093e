/* Copies of strings on the heap. */
#include <stdlib.h>
#include <string.h>

/* strdup is strndup with a bound no string reaches; a failed malloc comes back as null. */
char* strndup(const char* s, size_t max) {
    const size_t n = strnlen(s, max);
    char* copy = (char*)malloc(n + 1);
    if (copy != NULL) {
        memcpy(copy, s, n);
        copy[n] = 0;
    }
    return copy;
}

char* strdup(const char* s) { return strndup(s, (size_t)-1); }
