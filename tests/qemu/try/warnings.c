/* Builds with warnings (-Wall -Wextra: an unused parameter, a signed and
 * unsigned comparison), which ./vorn try shows without stopping the build,
 * and writes line ends of every kind: its output comes back byte for byte.
 * Exits with EXIT_CODE (given with --cflags). */
#include <stdio.h>

static int count_below(int limit, int unused) {
    unsigned n = 3;
    int below = 0;
    for (int i = 0; i < 5; ++i) {
        if (i < n) {
            ++below;
        }
    }
    return below < limit ? below : limit;
}

int main(void) {
    printf("plain\n");
    printf("crlf\r\n");
    printf("x\r\r\n");
    fputs("to stderr\n", stderr);
    printf("below %d\n", count_below(10, 0));
    return EXIT_CODE;
}
