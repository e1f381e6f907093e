/* refusals_initd: the first service of the spawn_refusals scenario. It starts
 * three programs the kernel's linker must refuse (a missing library, a
 * relocation type it does not apply, a symbol nobody defines) and a library
 * as if it were a program (it names no entry point), prints what each spawn
 * returned, then starts a program whose one segment is writable and
 * executable and a good plain one, to show that the refusals left no task
 * slot taken, and exits 0. */
#include "vorn.h"

static void put_signed(long value) {
    char digits[21];
    size_t n = 0;
    uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
    do {
        digits[sizeof digits - 1 - n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[sizeof digits - 1 - n++] = '-';
    vorn_write(VORN_STDOUT, digits + sizeof digits - n, n);
}

static void start(const char* name) {
    long pid = vorn_thread_spawn(name, vorn_strlen(name));
    vorn_puts("refusals: ");
    vorn_puts(name);
    vorn_puts(" -> ");
    put_signed(pid);
    vorn_puts("\r\n");
}

int main(void) {
    vorn_puts("refusals: start\r\n");
    start("needs_absent");
    start("needs_tlsie");
    start("needs_probe");
    start("lib/libtlsie.so");
    start("rwx");
    start("hello");
    vorn_puts("refusals: done\r\n");
    return 0;
}
