/* lc-c: a C program on the C library: the heap, printf's conversions, the
 * string and number functions, the rest of the runtime (non-local jumps, the
 * clock, error texts, random numbers; float.h and stdbool.h from the
 * compiler), and exit's order (atexit handlers run, then
 * what stdout still holds is written). The exit code is the number of
 * failed checks. */
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <setjmp.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "lc.h"

static int failures;

static void check(int ok, const char* what) { lc_check("lc-c", ok, what, &failures); }

/* Gives -1, 0 or 1 from two comparisons, since x - y could overflow for ints far apart. */
static int compare_ints(const void* a, const void* b) {
    const int x = *(const int*)a;
    const int y = *(const int*)b;
    return (x > y) - (x < y);
}

static void heap(void) {
    /* A list grown with realloc, then sorted. */
    int* values = NULL;
    size_t count = 0;
    int grew = 1;
    for (int i = 0; i < 1000; ++i) {
        int* more = (int*)realloc(values, (count + 1) * sizeof *values);
        grew = grew && more != NULL;
        if (more == NULL) {
            break;
        }
        values = more;
        values[count++] = (i * 7919) % 1000;
    }
    qsort(values, count, sizeof *values, compare_ints);
    int sorted = count == 1000;
    for (size_t i = 0; sorted && i < count; ++i) {
        sorted = values[i] == (int)i;
    }
    check(grew && sorted, "realloc grew a list of 1000 ints and qsort sorted it");
    free(values);

    /* Blocks of many sizes at once, each with its own contents. */
    char* blocks[64];
    int intact = 1;
    for (int i = 0; i < 64; ++i) {
        blocks[i] = (char*)malloc((size_t)(i * 37 + 1));
        intact = intact && blocks[i] != NULL && ((uintptr_t)blocks[i] & 15) == 0;
        if (blocks[i] != NULL) {
            memset(blocks[i], i, (size_t)(i * 37 + 1));
        }
    }
    for (int i = 0; i < 64; i += 2) {
        free(blocks[i]);
    }
    for (int i = 1; intact && i < 64; i += 2) {
        for (int k = 0; k < i * 37 + 1; ++k) {
            intact = intact && blocks[i][k] == (char)i;
        }
        free(blocks[i]);
    }
    check(intact, "64 blocks, 16-byte aligned, kept their contents");

    int* zeros = (int*)calloc(256, sizeof(int));
    int all_zero = zeros != NULL;
    for (int i = 0; all_zero && i < 256; ++i) {
        all_zero = zeros[i] == 0;
    }
    free(zeros);
    check(all_zero, "calloc zeroed reused memory");

    errno = 0;
    /* Through a volatile pointer: a hosted compiler may leave out an
     * allocation nothing uses, and then call it a success. */
    void* volatile huge = malloc((size_t)1 << 20);
    check(huge == NULL && errno == ENOMEM, "a block larger than the heap is NULL");
    char* copy = strdup("duplicated");
    check(copy != NULL && strcmp(copy, "duplicated") == 0, "strdup");
    free(copy);
}

static void formats(void) {
    char buf[96];
    snprintf(buf, sizeof buf, "%d|%5u|%-4x|%#o|%+.3d|%c|%.2s|%p|%%", -7, 42u, 0xabu, 8u, 5, 'z',
             "xyz", (void*)0x1000);
    check(strcmp(buf, "-7|   42|ab  |010|+005|z|xy|0x1000|%") == 0, "snprintf conversions");
    /* The truncation is the point; gcc sees it coming and says so. */
    const size_t small = 4;
    check(snprintf(buf, *(const volatile size_t*)&small, "%s", "truncated") == 9 &&
              strcmp(buf, "tru") == 0,
          "snprintf truncates and counts");
    printf("lc-c: printf %s %lld %zu %hhx %ju\n", "longs", (long long)INT64_MIN, (size_t)-1,
           (unsigned char)0xab, (uintmax_t)UINT64_MAX);
    fputs("lc-c: fputs and fputc", stdout);
    fputc('\n', stdout);
    puts("lc-c: puts adds the newline");
}

static void numbers(void) {
    char* end;
    /* Base 0 lets the 0x prefix select hexadecimal: 1F is 31, negated to -31, and end stops at the
       space before "rest". */
    check(strtol("  -0x1F rest", &end, 0) == -31 && strcmp(end, " rest") == 0, "strtol");
    check(strtoull("18446744073709551615", NULL, 10) == UINT64_MAX, "strtoull");
    check(atoi("123") == 123 && abs(-5) == 5 && isdigit('7') && toupper('q') == 'Q',
          "atoi, abs, ctype");
    /* An array and not a pointer to a literal, because strtok_r writes terminators into the text.
       The empty field between the two commas yields no token, hence 3. */
    char text[] = "a,b,,c";
    char* save;
    int tokens = 0;
    for (char* t = strtok_r(text, ",", &save); t != NULL; t = strtok_r(NULL, ",", &save)) {
        ++tokens;
    }
    check(tokens == 3, "strtok_r");
    assert(tokens == 3);
}

static jmp_buf jump;
static volatile bool jump_armed;

static void jump_back(int depth) {
    if (depth > 0) {
        jump_back(depth - 1);
    } else if (jump_armed) {
        longjmp(jump, 0);
    }
}

static void runtime(void) {
    volatile int passes = 0;
    const int returned = setjmp(jump);
    passes = passes + 1;
    if (returned == 0) {
        jump_armed = true;
        jump_back(20);
    }
    check(returned == 1 && passes == 2, "longjmp(env, 0) came back through 20 calls as 1");

    /* The clock moves in 10 ms steps; a bounded wait sees it move. */
    const clock_t start = clock();
    clock_t now = start;
    for (long spin = 0; spin < 100000000 && now == start; ++spin) {
        now = clock();
    }
    check(now > start && CLOCKS_PER_SEC == 1000000, "clock advances");

    srand(5);
    const int first = rand();
    srand(5);
    const bool same = rand() == first;
    check(same && first >= 0 && first <= RAND_MAX && getenv("PATH") == NULL,
          "rand repeats for a seed, getenv has nothing");
    check(strcmp(strerror(ENOENT), "No such file or directory") == 0 &&
              strcmp(strerror(999), "Unknown error 999") == 0 && strcasecmp("VoRn", "vORN") == 0 &&
              DBL_MANT_DIG == 53,
          "strerror, strcasecmp, float.h");
    errno = ENOMEM;
    perror("lc-c");
}

/* Runs after main: its text ends the line main left unfinished in stdout. */
static void at_exit(void) { printf(" and the atexit handler, then stdout was written\n"); }

int main(void) {
    heap();
    formats();
    numbers();
    runtime();
    for (int i = 1; i <= 3; ++i) {
        lc_line_in_pieces("lc-c", i);
    }
    atexit(at_exit);
    printf("lc-c: failures=%d, main returned", failures);
    return failures;
}
