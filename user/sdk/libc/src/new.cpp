// operator new and delete in every form, over malloc and free. Without
// exceptions a plain new that finds no room cannot throw: it stops the
// program (the compiler may rely on its result never being null) through
// the bad_alloc throw hook (cxx_throw.cpp), with what the host prints for an
// uncaught std::bad_alloc.
#include <bits/functexcept.h>
#include <new>
#include <stdlib.h>

// Every form of new ends in allocate, which picks malloc or aligned_alloc. The throwing forms get
// there through allocateOrStop, which ends the program on null, while the nothrow forms hand the
// null to their caller. Forms without an alignment pass 0, which selects malloc. Blocks from both
// sources go back through free, so each delete ignores the size or alignment it is given.
const std::nothrow_t std::nothrow{};

namespace {

void* allocate(std::size_t size, std::size_t align) {
    // new must yield a non-null pointer even for size 0, so one byte is requested instead of
    // relying on malloc(0).
    if (size == 0) {
        size = 1;
    }
    // An align of 0, 8 or 16 takes malloc; 32 goes to aligned_alloc, which returns null when the
    // alignment is not a power of two.
    return align <= 16 ? malloc(size) : aligned_alloc(align, size);
}

void* allocateOrStop(std::size_t size, std::size_t align) {
    void* p = allocate(size, align);
    if (p == nullptr) {
        std::__throw_bad_alloc();
    }
    return p;
}

std::size_t alignOf(std::align_val_t align) { return static_cast<std::size_t>(align); }

} // namespace

void* operator new(std::size_t size) { return allocateOrStop(size, 0); }
void* operator new[](std::size_t size) { return allocateOrStop(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) {
    return allocateOrStop(size, alignOf(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocateOrStop(size, alignOf(align));
}
// A null returned here makes the new expression yield null without running the constructor.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, alignOf(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, alignOf(align));
}

// Deleting null does nothing, because free returns at once for it.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
