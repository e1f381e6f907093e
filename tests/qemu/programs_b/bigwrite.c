/* tb-bigwrite: the first service of the user_big_write scenario. One write of
 * 1 MiB from a buffer in .bss (pages the kernel clears when it loads the
 * program; the program fills them): 16384 lines of 64 bytes, each numbered,
 * so the scenario can tell that every byte came out, in order. Then one line
 * with what the call returned and the clock before and after. */
#include "tb.h"

#define TB_LINES 16384
#define TB_LINE_BYTES 64

static char big[TB_LINES * TB_LINE_BYTES];

/* "tb-big NNNNN " and the alphabet to the line's 62nd byte, then CR LF. */
static void fill_line(char* at, uint32_t n) {
    static const char head[] = "tb-big ";
    uint32_t i = 0;
    for (; head[i] != 0; ++i)
        at[i] = head[i];
    for (uint32_t d = 5; d > 0; --d, n /= 10)
        at[i + d - 1] = (char)('0' + n % 10);
    i += 5;
    at[i++] = ' ';
    for (uint32_t k = 0; i < TB_LINE_BYTES - 2; ++i, ++k)
        at[i] = (char)('a' + k % 26);
    at[TB_LINE_BYTES - 2] = '\r';
    at[TB_LINE_BYTES - 1] = '\n';
}

int main(void) {
    for (uint32_t n = 0; n < TB_LINES; ++n)
        fill_line(big + (uint64_t)n * TB_LINE_BYTES, n);
    const uint64_t t0 = vorn_clock_now();
    const long written = vorn_write(VORN_STDOUT, big, sizeof big);
    const uint64_t t1 = vorn_clock_now();
    struct tb_line l = {{0}, 0};
    tb_str(&l, "tb-bigwrite: write of ");
    tb_dec(&l, sizeof big);
    tb_str(&l, " bytes -> ");
    tb_signed(&l, written);
    tb_str(&l, " clock ");
    tb_dec(&l, t0);
    tb_str(&l, " -> ");
    tb_dec(&l, t1);
    tb_end(&l);
    return 0;
}
