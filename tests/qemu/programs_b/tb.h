/* tb.h: line output for the user-space scenario programs. A line is built in
 * a buffer and leaves in one write, so lines of tasks that run side by side
 * never mix on the serial line (the kernel writes each call's bytes with
 * interrupts off). */
#ifndef TB_H
#define TB_H

#include "vorn.h"

struct tb_line {
    char buf[240];
    size_t n;
};

static inline void tb_str(struct tb_line* l, const char* s) {
    while (*s != 0 && l->n < sizeof l->buf)
        l->buf[l->n++] = *s++;
}

static inline void tb_dec(struct tb_line* l, uint64_t v) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0 && l->n < sizeof l->buf)
        l->buf[l->n++] = digits[--n];
}

static inline void tb_signed(struct tb_line* l, long v) {
    if (v < 0) {
        tb_str(l, "-");
        tb_dec(l, (uint64_t)0 - (uint64_t)v);
    } else {
        tb_dec(l, (uint64_t)v);
    }
}

static inline void tb_hex(struct tb_line* l, uint64_t v) {
    tb_str(l, "0x");
    for (int shift = 60; shift >= 0; shift -= 4)
        if (l->n < sizeof l->buf)
            l->buf[l->n++] = "0123456789abcdef"[(v >> shift) & 0xf];
}

/* Ends the line with CR LF and writes it. */
static inline void tb_end(struct tb_line* l) {
    tb_str(l, "\r\n");
    vorn_write(VORN_STDOUT, l->buf, l->n);
    l->n = 0;
}

/* Spins until the clock has advanced by at least ns. */
static inline uint64_t tb_wait_ns(uint64_t ns) {
    const uint64_t until = vorn_clock_now() + ns;
    uint64_t now;
    while ((now = vorn_clock_now()) < until) {
    }
    return now;
}

#endif
