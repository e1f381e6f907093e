/* The library of uses_lib.c: counts calls and prints each one. */
#include <stdio.h>

static int count;

int tally(const char* what) {
    printf("tally: %s\n", what);
    return ++count;
}
