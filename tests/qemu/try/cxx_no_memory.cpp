// Asks operator new for more than any heap holds: out of room, new ends the
// program as the host's does, with the bad_alloc terminate text and status
// 134. The size and the pointer are volatile so the compiler keeps the
// allocation.
#include <cstdint>
#include <cstdio>

int main() {
    std::printf("asking for too much\n");
    std::fflush(stdout);
    volatile std::size_t size = SIZE_MAX / 4;
    char* volatile p = new char[size];
    std::printf("got %p\n", static_cast<void*>(p));
    return 0;
}
