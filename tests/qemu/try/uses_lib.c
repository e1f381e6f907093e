/* A program and its library (tally.c) through ./vorn try --lib: it exits
 * with the library's count. */
#include <stdio.h>

int tally(const char* what);

int main(void) {
    tally("first");
    printf("main: total %d\n", tally("second"));
    return tally("third");
}
