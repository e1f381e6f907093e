/* initd: the first program the kernel starts. It greets, shows its task id
 * and the clock, starts the programs listed in VORN_INITD_PROGRAMS
 * (user/CMakeLists.txt) by name, in order, gives the processor away once and
 * exits. */
#include "initd_programs.h"
#include "vorn.h"

static void put_dec(uint64_t value) {
    char digits[20];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    vorn_write(VORN_STDOUT, digits + sizeof digits - n, n);
}

static void put_signed(long value) {
    if (value < 0) {
        vorn_puts("-");
        put_dec((uint64_t)0 - (uint64_t)value);
    } else {
        put_dec((uint64_t)value);
    }
}

static void start(const char* name) {
    long pid = vorn_thread_spawn(name, vorn_strlen(name));
    vorn_puts("initd: spawn ");
    vorn_puts(name);
    vorn_puts(" -> ");
    put_signed(pid);
    vorn_puts("\r\n");
}

int main(void) {
    static const char greeting[] = "initd: 你好，Vorn 用户态\r\n";
    vorn_write(VORN_STDOUT, greeting, sizeof greeting - 1);

    vorn_puts("initd: tid=");
    put_signed(vorn_thread_self());
    vorn_puts(" clock_ns=");
    put_dec(vorn_clock_now());
    vorn_puts("\r\n");

    static const char* const programs[] = {INITD_PROGRAMS};
    for (const char* const* p = programs; *p != 0; ++p) {
        start(*p);
    }

    vorn_thread_yield();
    vorn_puts("initd: done\r\n");
    return 0;
}
