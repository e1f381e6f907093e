/* A main that ends without return, as C99 allows: its status is 0. The copy
 * loop and the sin and cos of one value are what a hosted compiler turns
 * into calls of the C library's memcpy and sincos. */
#include <math.h>
#include <stdio.h>
#include <string.h>

static char copy[64];

int main(void) {
    const char* text = "no return";
    for (size_t i = 0; i <= strlen(text); ++i)
        copy[i] = text[i];
    volatile double x = 0.5;
    printf("%s: %.6f %.6f %d\n", copy, sin(x), cos(x), memcmp(copy, text, 3) == 0);
}
