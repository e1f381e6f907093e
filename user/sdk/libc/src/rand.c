/* rand and srand: a 64-bit linear congruential generator (Knuth's MMIX
 * constants) whose upper 31 bits are the result, so the sequence for a seed
 * is the same on every run and the low bits are as random as the high ones.
 * A program that never calls srand runs with seed 1, as in every C library. */
#include <stdint.h>
#include <stdlib.h>

static uint64_t rand_state = 1;

int rand(void) {
    rand_state = rand_state * 6364136223846793005u + 1442695040888963407u;
    return (int)(rand_state >> 33);
}

void srand(unsigned seed) { rand_state = seed; }
