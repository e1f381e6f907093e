/* The heap region malloc starts with: VORN_HEAP_DEFAULT bytes of the
 * program's zero-initialised data. A recipe's HEAP_SIZE compiles this file
 * into the program with VORN_HEAP_SIZE set, and the linker then takes the
 * program's definitions instead of this member of the library. Every page of
 * the region is a frame the kernel allocates and clears when it starts the
 * program.
 *
 * Any size is taken: it is rounded up to the allocator's alignment, raised
 * to the smallest region that holds one block, and cut to the largest the
 * allocator manages (heap_region_bytes in heap.h). */
#include <stdlib.h>

#include "heap.h"

#ifndef VORN_HEAP_SIZE
#define VORN_HEAP_SIZE VORN_HEAP_DEFAULT
#endif

#define HEAP_REGION_BYTES HEAP_REGION_FOR((unsigned long long)(VORN_HEAP_SIZE))

_Alignas(HEAP_ALIGN) unsigned char __vorn_heap[HEAP_REGION_BYTES];
const size_t __vorn_heap_size = HEAP_REGION_BYTES;
