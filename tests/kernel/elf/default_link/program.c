/* A small program as ordinary code is: code, read-only data, initialised
 * and zero-initialised data, and pointers among them (relocations when it is
 * position-independent). tests/kernel/elf links it with each toolchain's default
 * flags; the kernel's planner must accept every result without a page that
 * is writable and executable. It is only planned, never run. */
static const char greeting[] = "a program linked with default flags";
static const char* const words[] = {greeting, greeting + 2, greeting + 10};
int counter = 7;
long zeroes[512];
int (*hook)(int);

static int twice(int x) { return 2 * x; }

void _start(void) {
    hook = twice;
    counter += hook((int)zeroes[counter % 512]) + words[counter % 3][0];
    for (;;)
        __asm__ volatile("" ::: "memory");
}
