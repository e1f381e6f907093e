/* The spawn benchmark's static program that uses the C library: printf and
 * malloc, so stdio, the formatter, the heap and its default region are all
 * in its image. It prints only if malloc failed. */
#include <stdio.h>
#include <stdlib.h>

/* Kept where the compiler must store it: a hosted compiler may otherwise
 * leave out an allocation nothing uses, and with it the heap. */
char* volatile block;

int main(void) {
    block = (char*)malloc(64);
    if (block == NULL) {
        printf("bench/static-libc: malloc failed\n");
        return 1;
    }
    free(block);
    return 0;
}
