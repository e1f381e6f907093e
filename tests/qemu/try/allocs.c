/* A program of the kind people write first: 2,000 allocations of 16 to 200
 * bytes, every third freed on the way, all with the default heap (no
 * --heap). Each block is filled and checked; exits with 0 only when every
 * allocation succeeded and every block kept its bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define COUNT 2000

static unsigned char* blocks[COUNT];
static size_t sizes[COUNT];

int main(void) {
    unsigned x = 2024;
    int failed = 0, freed = 0, damaged = 0;
    for (int i = 0; i < COUNT; ++i) {
        x = x * 1103515245u + 12345u;
        sizes[i] = 16 + (x >> 8) % 185;
        blocks[i] = malloc(sizes[i]);
        if (blocks[i] == NULL) {
            ++failed;
            continue;
        }
        memset(blocks[i], i & 0xff, sizes[i]);
        if (i % 3 == 2) {
            free(blocks[i - 1]);
            blocks[i - 1] = NULL;
            ++freed;
        }
    }
    for (int i = 0; i < COUNT; ++i) {
        for (size_t k = 0; blocks[i] != NULL && k < sizes[i]; ++k) {
            if (blocks[i][k] != (unsigned char)(i & 0xff)) {
                ++damaged;
                break;
            }
        }
    }
    printf("allocated %d blocks, %d failed, %d freed, %d damaged\n", COUNT - failed, failed, freed,
           damaged);
    return failed == 0 && damaged == 0 ? 0 : 1;
}
