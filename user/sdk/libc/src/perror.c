/* perror: "s: " (when s is a non-empty string), errno's text and a new line,
 * to stderr, gathered so that a message of up to 128 bytes leaves in one
 * WRITE. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "libc_internal.h"

void perror(const char* s) {
    const char* text = strerror(errno);
    if (s != NULL && *s != 0) {
        vorn_stdio_put(stderr, s, strlen(s));
        vorn_stdio_put(stderr, ": ", 2);
    }
    vorn_stdio_put(stderr, text, strlen(text));
    vorn_stdio_put(stderr, "\n", 1);
    vorn_stdio_end(stderr);
}
