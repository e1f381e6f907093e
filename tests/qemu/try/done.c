/* The example of ./vorn try's help: prints 00042 and exits with 3. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    char* p = malloc(64);
    snprintf(p, 64, "%05d", 42);
    puts(p);
    return 3;
}
