/* lc-init: the first service of the C library scenario. It starts the three
 * programs, each line of its own one printf, while they print. */
#include <stdio.h>
#include <string.h>

#include "vorn.h"

int main(void) {
    static const char* const programs[] = {"lc-c", "lc-cxx", "lc-dyn"};
    for (size_t i = 0; i < sizeof programs / sizeof programs[0]; ++i) {
        const long pid = vorn_thread_spawn(programs[i], strlen(programs[i]));
        printf("lc-init: spawn %s -> %ld\n", programs[i], pid);
    }
    printf("lc-init: done\n");
    return 0;
}
