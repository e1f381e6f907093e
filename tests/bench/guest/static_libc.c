/* The spawn benchmark's static program that uses the C library: printf and
 * malloc, so stdio, the formatter, the heap and its default region are all
 * in its image. It prints only if malloc failed. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    char* p = (char*)malloc(64);
    if (p == NULL) {
        printf("bench/static-libc: malloc failed\n");
        return 1;
    }
    free(p);
    return 0;
}
