/* The benchmark ramdisks' first service: its first line carries the time
 * stamp counter read as its first act, so the boot benchmark can tell how
 * long the kernel took from its entry to the first line of user space. Then
 * it starts the C library's benchmark, bench/libc, where the ramdisk has it
 * (the stamp ramdisk does not: the spawn fails quietly). */
#include "vorn.h"

int main(void) {
    uint32_t lo, hi;
    __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
    const uint64_t tsc = ((uint64_t)hi << 32) | lo;
    char line[40] = "initd: tsc=";
    size_t n = vorn_strlen(line);
    char digits[20];
    size_t k = 0;
    uint64_t v = tsc;
    do {
        digits[k++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k > 0)
        line[n++] = digits[--k];
    line[n++] = '\r';
    line[n++] = '\n';
    vorn_write(VORN_STDOUT, line, n);
    static const char libc_bench[] = "bench/libc";
    vorn_thread_spawn(libc_bench, sizeof libc_bench - 1);
    return 0;
}
