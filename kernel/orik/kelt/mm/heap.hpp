// The bootstrap heap: a bump allocator over 64 physically contiguous frames
// taken once at start-up, used for the scheduler's kernel stacks. Nothing is
// freed and nothing handed out is cleared.
#pragma once

#include <optional>
#include <stddef.h>
#include <stdint.h>

#include "lib/page.hpp"

namespace heap {

constexpr uint64_t HEAP_PAGES = 64;
constexpr uint64_t HEAP_BYTES = HEAP_PAGES * PAGE_SIZE;

// Takes the block from the frame allocator; false when it has no run of
// HEAP_PAGES contiguous frames (the heap then stays empty).
bool init();

// `len` bytes at a multiple of `alignment` (a power of two); absent when the
// rest of the heap is too small, or before init. An allocation that ends
// exactly at the end of the heap succeeds; padding skipped for alignment is
// lost.
std::optional<uint8_t*> alloc(size_t len, size_t alignment);

// Bytes in the block: HEAP_BYTES after a successful init, else 0.
uint64_t capacity();
// Bytes handed out (alignment padding included), and bytes left.
uint64_t used();
uint64_t left();

// Back to the state before init (each test's fresh instance).
void reset();

} // namespace heap
