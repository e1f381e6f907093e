/* The heap region malloc starts with: VORN_HEAP_DEFAULT bytes of the
 * program's zero-initialised data. A recipe's HEAP_SIZE compiles this file
 * into the program with VORN_HEAP_SIZE set, and the linker then takes the
 * program's definitions instead of this member of the library. Every page of
 * the region is a frame the kernel allocates and clears when it starts the
 * program, so the default is kept small. */
#include <stdlib.h>

#include "libc_internal.h"

#ifndef VORN_HEAP_SIZE
#define VORN_HEAP_SIZE VORN_HEAP_DEFAULT
#endif

_Static_assert(VORN_HEAP_SIZE > 0 && VORN_HEAP_SIZE % 16 == 0,
               "the heap size is a positive multiple of 16");

_Alignas(16) unsigned char __vorn_heap[VORN_HEAP_SIZE];
const size_t __vorn_heap_size = VORN_HEAP_SIZE;
