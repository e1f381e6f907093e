/* The compared operations (libc_ops.h). Every input goes through a volatile
 * pointer and every result into a volatile sink, so no compiler can hoist a
 * call of a pure function (glibc's headers mark strlen and strcmp so) out of
 * its loop, and the calls are never the compiler's own inline copies (the
 * host builds use -fno-builtin; Vorn programs are freestanding). */
#include "libc_ops.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Vorn's library has strtod once its stdlib.h declares it (the recipe
 * looks, tests/bench/guest/CMakeLists.txt); until then the figure is 0. */
#if __STDC_HOSTED__ || defined(VORN_LIBC_HAS_STRTOD)
#define HAVE_STRTOD 1
#else
#define HAVE_STRTOD 0
#endif

#define BLOCK 4096
#define TEXT 1024
#define ALIVE 64
#define SIZES 64

static unsigned char src_block[BLOCK] __attribute__((aligned(64)));
static unsigned char dst_block[BLOCK] __attribute__((aligned(64)));
static char text_a[TEXT + 1] __attribute__((aligned(64)));
static char text_b[TEXT + 1] __attribute__((aligned(64)));
static size_t sizes[SIZES];
static void* ring[ALIVE];
static unsigned turn;

static volatile long sink;
static unsigned char* volatile src_ptr = src_block;
static unsigned char* volatile dst_ptr = dst_block;
static const char* volatile text_a_ptr = text_a;
static const char* volatile text_b_ptr = text_b;

/* Typical doubles of a program's output: a few digits each side of the point. */
static const double values[8] = {3.14159265358979, 2.718281828, 0.1,       123.456, -42.5,
                                 0.001234,         602214.0,    299792.458};
static const char* const decimals[4] = {"3.14159265358979", "123.456", "0.001234", "-42.5"};

void libc_ops_setup(void) {
    unsigned x = 12345;
    for (int i = 0; i < SIZES; ++i) {
        x = x * 1103515245u + 12345u;
        sizes[i] = 16 + (x >> 8) % (4096 - 16 + 1);
    }
    for (int i = 0; i < ALIVE; ++i) {
        ring[i] = malloc(sizes[i]);
    }
    for (int i = 0; i < BLOCK; ++i) {
        src_block[i] = (unsigned char)(i * 7);
    }
    for (int i = 0; i < TEXT; ++i) {
        text_a[i] = text_b[i] = (char)('a' + i % 26);
    }
    text_b[TEXT - 1] = '#';
}

/* A malloc of 16 to 4,096 bytes and the free of the block allocated 64
 * pairs before: 64 blocks alive, taken from the lists and merged back. */
static void malloc_free(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        void* p = malloc(sizes[turn % SIZES]);
        free(ring[turn % ALIVE]);
        ring[turn % ALIVE] = p;
        ++turn;
    }
}

static void snprintf_dsx(unsigned n) {
    char buf[64];
    for (unsigned i = 0; i < n; ++i) {
        sink = snprintf(buf, sizeof buf, "%d %s %x", 123456 + (int)i, "word", 0xbeefu + i);
    }
}

static void snprintf_f(unsigned n) {
    char buf[64];
    for (unsigned i = 0; i < n; ++i) {
        sink = snprintf(buf, sizeof buf, "%.6f", values[i % 8]);
    }
}

static void snprintf_g(unsigned n) {
    char buf[64];
    for (unsigned i = 0; i < n; ++i) {
        sink = snprintf(buf, sizeof buf, "%g", values[i % 8]);
    }
}

static void parse_strtod(unsigned n) {
#if HAVE_STRTOD
    for (unsigned i = 0; i < n; ++i) {
        sink = (long)strtod(decimals[i % 4], NULL);
    }
#else
    (void)n;
    (void)decimals;
#endif
}

static void copy_4k(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        memcpy(dst_ptr, src_ptr, BLOCK);
    }
}

static void set_4k(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        memset(dst_ptr, (int)i, BLOCK);
    }
}

static void length_1k(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        sink = (long)strlen(text_a_ptr);
    }
}

static void compare_1k(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        sink = strcmp(text_a_ptr, text_b_ptr);
    }
}

const struct libc_op libc_ops[] = {
    {"malloc_free_64alive", malloc_free},
    {"snprintf_dsx", snprintf_dsx},
    {"snprintf_f6", snprintf_f},
    {"snprintf_g", snprintf_g},
    {"strtod", parse_strtod},
    {"memcpy_4k", copy_4k},
    {"memset_4k", set_4k},
    {"strlen_1k", length_1k},
    {"strcmp_1k", compare_1k},
};
const unsigned libc_op_count = sizeof libc_ops / sizeof libc_ops[0];
