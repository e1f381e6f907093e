/* tb-fuzz: the first service of the user_fuzz scenario, a system-call fuzzer
 * with a fixed seed (every run makes the same calls).
 *
 *   1. every number from 0 to 4200 except THREAD_EXIT, then numbers far
 *      beyond the table (including ones whose low 32 bits name a real call),
 *      with random argument registers;
 *   2. the implemented calls with hostile pointers and lengths, each with the
 *      result it must give;
 *   3. the implemented calls with stack pointers no program could use
 *      (kernel half, non-canonical, unmapped, zero);
 *   4. random calls of the implemented numbers with arguments drawn from the
 *      hostile values.
 *
 * Every call is made with random values in every register the kernel must
 * keep (RBX, RBP, RDI, RSI, RDX, R8-R10, R12-R15), half of them with the
 * direction flag set; afterwards those registers, RSP and DF must be as they
 * were. Every result must be one the call can give. Then it starts tb-after,
 * prints its verdict, and exits (the last call). Lines start with CR LF: the
 * fuzzer's own writes of '~' bytes end without one. */
#include "tb.h"

#define TB_TICK_NS 10000000ull
#define TB_E(name) (-(long)VORN_E_##name)

enum { R_RBX, R_RBP, R_RDI, R_RSI, R_RDX, R_R8, R_R9, R_R10, R_R12, R_R13, R_R14, R_R15, R_COUNT };
static const char* const reg_names[R_COUNT] = {"rbx", "rbp", "rdi", "rsi", "rdx", "r8",
                                               "r9",  "r10", "r12", "r13", "r14", "r15"};

/* tb_call's interface: the registers going in, the DF request, and what came
 * back. Globals, so the asm reaches them with every register loaded. */
uint64_t tb_in[R_COUNT];
uint64_t tb_in_df;
uint64_t tb_out[R_COUNT];
uint64_t tb_rsp_before, tb_rsp_after, tb_rflags_after;

long tb_call(long number);
__asm__(".text\n"
        ".globl tb_call\n"
        ".type tb_call, @function\n"
        "tb_call:\n"
        "    push %rbx\n"
        "    push %rbp\n"
        "    push %r12\n"
        "    push %r13\n"
        "    push %r14\n"
        "    push %r15\n"
        "    mov %rdi, %rax\n"
        "    mov %rsp, tb_rsp_before(%rip)\n"
        "    mov tb_in+0(%rip), %rbx\n"
        "    mov tb_in+8(%rip), %rbp\n"
        "    mov tb_in+16(%rip), %rdi\n"
        "    mov tb_in+24(%rip), %rsi\n"
        "    mov tb_in+32(%rip), %rdx\n"
        "    mov tb_in+40(%rip), %r8\n"
        "    mov tb_in+48(%rip), %r9\n"
        "    mov tb_in+56(%rip), %r10\n"
        "    mov tb_in+64(%rip), %r12\n"
        "    mov tb_in+72(%rip), %r13\n"
        "    mov tb_in+80(%rip), %r14\n"
        "    mov tb_in+88(%rip), %r15\n"
        "    cmpq $0, tb_in_df(%rip)\n"
        "    je 1f\n"
        "    std\n"
        "1:  syscall\n"
        "    pushfq\n"
        "    popq tb_rflags_after(%rip)\n"
        "    cld\n"
        "    mov %rsp, tb_rsp_after(%rip)\n"
        "    mov %rbx, tb_out+0(%rip)\n"
        "    mov %rbp, tb_out+8(%rip)\n"
        "    mov %rdi, tb_out+16(%rip)\n"
        "    mov %rsi, tb_out+24(%rip)\n"
        "    mov %rdx, tb_out+32(%rip)\n"
        "    mov %r8, tb_out+40(%rip)\n"
        "    mov %r9, tb_out+48(%rip)\n"
        "    mov %r10, tb_out+56(%rip)\n"
        "    mov %r12, tb_out+64(%rip)\n"
        "    mov %r13, tb_out+72(%rip)\n"
        "    mov %r14, tb_out+80(%rip)\n"
        "    mov %r15, tb_out+88(%rip)\n"
        "    pop %r15\n"
        "    pop %r14\n"
        "    pop %r13\n"
        "    pop %r12\n"
        "    pop %rbp\n"
        "    pop %rbx\n"
        "    ret\n"
        ".size tb_call, . - tb_call\n");

/* tb_call_rsp(number, rsp, a, b, c): one call made with RSP = rsp (any value:
 * the kernel must only store it) and a, b, c in RDI, RSI, RDX. The stack pointer seen
 * right after the call goes to tb_rsp_after. */
uint64_t tb_rsp_saved;
long tb_call_rsp(long number, uint64_t rsp, uint64_t a, uint64_t b, uint64_t c);
__asm__(".text\n"
        ".globl tb_call_rsp\n"
        ".type tb_call_rsp, @function\n"
        "tb_call_rsp:\n"
        "    mov %rsp, tb_rsp_saved(%rip)\n"
        "    mov %rdi, %rax\n"
        "    mov %rsi, %r9\n"
        "    mov %rdx, %rdi\n"
        "    mov %rcx, %rsi\n"
        "    mov %r8, %rdx\n"
        "    mov %r9, %rsp\n"
        "    syscall\n"
        "    mov %rsp, tb_rsp_after(%rip)\n"
        "    mov tb_rsp_saved(%rip), %rsp\n"
        "    ret\n"
        ".size tb_call_rsp, . - tb_call_rsp\n");

static uint64_t rng_state = 0x9e3779b97f4a7c15ull;

static uint64_t rng(void) {
    uint64_t x = rng_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    rng_state = x;
    return x * 0x2545f4914f6cdd1dull;
}

/* Readable bytes the fuzzer may hand out; written, they show as '~'. */
static char tilde[8192];

/* The user stack: USER_STACK_TOP - 64 KiB up to USER_STACK_TOP, nothing
 * mapped right above or below it. */
#define STACK_TOP 0x0000400000000000ull
#define STACK_BOTTOM (STACK_TOP - 0x10000ull)
#define KERNEL_TEXT 0xffffffff80000000ull
#define KERNEL_HALF 0xffff800000000000ull
#define NON_CANONICAL 0x0000800000000000ull
#define NON_CANONICAL_HIGH 0x8000000000000000ull
#define UNMAPPED 0x0000100000000000ull
#define USER_LAST 0x00007ffffffffff0ull

/* The values arguments are drawn from; the last two are set at start to
 * the '~' buffer and its last 8 bytes. Slots past the table are random (every
 * width). */
// clang-format off
static uint64_t hostile[] = {
    0, 1, 2, 3, 4, 7, 63, 64, 65, 4095, 4096, 0x10000, 0x100000001ull, (uint64_t)1 << 46,
    NON_CANONICAL, ~0ull, 0x7fffffffffffffffull, KERNEL_TEXT, KERNEL_HALF, NON_CANONICAL_HIGH,
    UNMAPPED, USER_LAST, STACK_TOP - 8, STACK_TOP, STACK_BOTTOM - 4, STACK_BOTTOM, 0, 0,
};
// clang-format on
#define HOSTILE_COUNT (sizeof hostile / sizeof hostile[0])

static uint64_t pick(void) {
    const uint64_t r = rng();
    const uint64_t slot = r % (HOSTILE_COUNT + 3);
    if (slot < HOSTILE_COUNT)
        return hostile[slot];
    const uint64_t v = rng();
    switch (slot - HOSTILE_COUNT) {
    case 0:
        return v;
    case 1:
        return v & 0xffff;
    default:
        return v & 0xffffffff;
    }
}

static void random_registers(void) {
    for (int i = 0; i < R_COUNT; ++i)
        tb_in[i] = rng();
    tb_in_df = rng() & 1;
}

static void hostile_arguments(void) {
    random_registers();
    tb_in[R_RDI] = pick();
    tb_in[R_RSI] = pick();
    tb_in[R_RDX] = pick();
}

static uint64_t calls, bad, nosys_calls;
static uint64_t last_clock;

static void line_start(struct tb_line* l) { tb_str(l, "\r\ntb-fuzz: "); }

static void complain(long number, const char* what, uint64_t got) {
    ++bad;
    if (bad > 20)
        return;
    struct tb_line l = {{0}, 0};
    line_start(&l);
    tb_str(&l, "BAD call ");
    tb_hex(&l, (uint64_t)number);
    tb_str(&l, " rdi=");
    tb_hex(&l, tb_in[R_RDI]);
    tb_str(&l, " rsi=");
    tb_hex(&l, tb_in[R_RSI]);
    tb_str(&l, " rdx=");
    tb_hex(&l, tb_in[R_RDX]);
    tb_str(&l, " df=");
    tb_dec(&l, tb_in_df);
    tb_str(&l, ": ");
    tb_str(&l, what);
    tb_str(&l, " ");
    tb_hex(&l, got);
    tb_end(&l);
}

/* Makes the call with tb_in as set up and checks what the kernel must keep. */
static long call(long number) {
    const long r = tb_call(number);
    ++calls;
    for (int i = 0; i < R_COUNT; ++i)
        if (tb_out[i] != tb_in[i])
            complain(number, reg_names[i], tb_out[i]);
    if (tb_rsp_after != tb_rsp_before)
        complain(number, "rsp", tb_rsp_after);
    if (((tb_rflags_after >> 10) & 1) != tb_in_df)
        complain(number, "rflags", tb_rflags_after);
    return r;
}

/* Whether the call table has `number` as an implemented call. */
#define TB_IMPLEMENTED_IF(name, n, implemented)                                                    \
    if (number == (n))                                                                             \
        return implemented;
static int table_implements(long number) {
    VORN_SYSCALL_LIST(TB_IMPLEMENTED_IF)
    return 0;
}

/* Whether r is a result `number` can give for the arguments in tb_in. */
static int plausible(long number, long r) {
    const uint64_t fd = tb_in[R_RDI], len = tb_in[R_RDX];
    switch (number) {
    case VORN_SYS_WRITE:
        if (fd != 1 && fd != 2)
            return r == TB_E(INVAL);
        if (len == 0)
            return r == 0;
        return r == TB_E(FAULT) || r == (long)len;
    case VORN_SYS_THREAD_YIELD:
        return r == 0;
    case VORN_SYS_THREAD_SELF:
        return r == 1;
    case VORN_SYS_THREAD_SPAWN:
        /* Nothing the fuzzer passes names a program. */
        return r == TB_E(FAULT) || r == TB_E(INVAL) || r == TB_E(NOENT);
    case VORN_SYS_CLOCK_NOW: {
        const uint64_t now = (uint64_t)r;
        const int ok = now % TB_TICK_NS == 0 && now >= last_clock;
        last_clock = now;
        return ok;
    }
    default:
        /* A call of the table this fuzzer has no rule for only has to keep
         * the registers; every other number answers -ENOSYS. */
        if (table_implements(number))
            return 1;
        ++nosys_calls;
        return r == TB_E(NOSYS);
    }
}

static void fuzz(long number) {
    const long r = call(number);
    if (!plausible(number, r))
        complain(number, "result", (uint64_t)r);
}

/* Numbers past the table: some far out, some whose low 32 bits are a call
 * the kernel implements (THREAD_EXIT among them). */
static const uint64_t far_numbers[] = {
    4201,
    0x7fffffff,
    0x80000000,
    0xffffffff,
    0x100000000ull + VORN_SYS_THREAD_EXIT,
    0x100000000ull + VORN_SYS_WRITE,
    0x100000000ull + VORN_SYS_THREAD_SPAWN,
    0xffffffff00000000ull + VORN_SYS_THREAD_EXIT,
    0x8000000000000000ull,
    ~0ull,
    (uint64_t) - (long)VORN_SYS_THREAD_EXIT,
};

struct hostile_case {
    long number;
    uint64_t a, b, c;
    long expect;
};

#define TILDE ((uint64_t)tilde)
#define TILDE_END ((uint64_t)tilde + sizeof tilde)

static const char no_such[] = "tb-no-such-program";
static const char data_file[] = "tb-data.txt";
static const char nul_name[] = "tb-after\0";
static const char long_name[65] =
    "tb-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

static void hostile_cases(void) {
    const struct hostile_case cases[] = {
        /* write: kernel-half, non-canonical, unmapped, straddling, huge */
        {VORN_SYS_WRITE, 1, KERNEL_TEXT, 16, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, KERNEL_HALF, 1, TB_E(FAULT)},
        {VORN_SYS_WRITE, 2, ~0ull - 15, 16, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, NON_CANONICAL, 8, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, NON_CANONICAL_HIGH, 8, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, UNMAPPED, 1, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, STACK_TOP - 8, 16, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, STACK_TOP - 1, 2, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, STACK_BOTTOM - 4, 8, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, USER_LAST, 0x20, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, TILDE, (uint64_t)1 << 46, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, TILDE, NON_CANONICAL, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, TILDE, ~0ull, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, TILDE, ~0ull - TILDE + 1, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, 0, 1, TB_E(FAULT)},
        {VORN_SYS_WRITE, 1, 0, 0, 0},
        {VORN_SYS_WRITE, 1, KERNEL_TEXT, 0, 0},
        {VORN_SYS_WRITE, 0, TILDE, 1, TB_E(INVAL)},
        {VORN_SYS_WRITE, 3, TILDE, 1, TB_E(INVAL)},
        {VORN_SYS_WRITE, 0x100000001ull, TILDE, 1, TB_E(INVAL)},
        {VORN_SYS_WRITE, ~0ull, KERNEL_TEXT, 1, TB_E(INVAL)},
        {VORN_SYS_WRITE, 2, TILDE_END - 3, 3, 3},
        /* spawn: bad pointers, bad lengths, names of nothing runnable */
        {VORN_SYS_THREAD_SPAWN, KERNEL_TEXT, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, KERNEL_HALF, 64, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, NON_CANONICAL, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, NON_CANONICAL_HIGH, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, UNMAPPED, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, STACK_TOP - 2, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, STACK_BOTTOM - 1, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, USER_LAST + 15, 2, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, 0, 4, 0, TB_E(FAULT)},
        {VORN_SYS_THREAD_SPAWN, TILDE, 0, 0, TB_E(INVAL)},
        {VORN_SYS_THREAD_SPAWN, TILDE, 65, 0, TB_E(INVAL)},
        {VORN_SYS_THREAD_SPAWN, TILDE, ~0ull, 0, TB_E(INVAL)},
        {VORN_SYS_THREAD_SPAWN, KERNEL_TEXT, 0, 0, TB_E(INVAL)},
        {VORN_SYS_THREAD_SPAWN, TILDE, 64, 0, TB_E(NOENT)},
        {VORN_SYS_THREAD_SPAWN, (uint64_t)no_such, sizeof no_such - 1, 0, TB_E(NOENT)},
        {VORN_SYS_THREAD_SPAWN, (uint64_t)nul_name, sizeof nul_name - 1, 0, TB_E(NOENT)},
        {VORN_SYS_THREAD_SPAWN, (uint64_t)long_name, 64, 0, TB_E(NOENT)},
        {VORN_SYS_THREAD_SPAWN, (uint64_t)data_file, sizeof data_file - 1, 0, TB_E(INVAL)},
        /* the calls without pointers ignore their arguments */
        {VORN_SYS_THREAD_SELF, KERNEL_TEXT, ~0ull, NON_CANONICAL, 1},
        {VORN_SYS_THREAD_YIELD, KERNEL_TEXT, ~0ull, NON_CANONICAL, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        random_registers();
        tb_in[R_RDI] = cases[i].a;
        tb_in[R_RSI] = cases[i].b;
        tb_in[R_RDX] = cases[i].c;
        const long r = call(cases[i].number);
        if (r != cases[i].expect)
            complain(cases[i].number, "hostile case result", (uint64_t)r);
    }
    /* The clock ignores its arguments too, and stays on 10 ms steps. */
    random_registers();
    tb_in[R_RDI] = KERNEL_TEXT;
    fuzz(VORN_SYS_CLOCK_NOW);
}

/* The implemented calls with a stack pointer no program could use: the
 * kernel never reads through it and gives it back unchanged. */
static void hostile_stack_pointers(void) {
    static const char no_such_name[] = "tb-no-such-program";
    const uint64_t stacks[] = {
        0,        1,         KERNEL_TEXT,      KERNEL_HALF, NON_CANONICAL, NON_CANONICAL_HIGH,
        UNMAPPED, STACK_TOP, STACK_BOTTOM - 8, ~0ull};
    for (size_t i = 0; i < sizeof stacks / sizeof stacks[0]; ++i) {
        const struct hostile_case cases[] = {
            {VORN_SYS_WRITE, 1, TILDE, 3, 3},
            {VORN_SYS_THREAD_SELF, 0, 0, 0, 1},
            {VORN_SYS_THREAD_YIELD, 0, 0, 0, 0},
            {VORN_SYS_THREAD_SPAWN, (uint64_t)no_such_name, sizeof no_such_name - 1, 0,
             TB_E(NOENT)},
            {VORN_SYS_THREAD_SPAWN, KERNEL_TEXT, 4, 0, TB_E(FAULT)},
            {VORN_SYS_WRITE, 1, KERNEL_TEXT, 4, TB_E(FAULT)},
        };
        for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
            const long r =
                tb_call_rsp(cases[c].number, stacks[i], cases[c].a, cases[c].b, cases[c].c);
            ++calls;
            tb_in[R_RDI] = cases[c].a;
            tb_in[R_RSI] = cases[c].b;
            tb_in[R_RDX] = cases[c].c;
            tb_in_df = 0;
            if (r != cases[c].expect)
                complain(cases[c].number, "result with a hostile RSP", (uint64_t)r);
            if (tb_rsp_after != stacks[i])
                complain(cases[c].number, "hostile RSP came back as", tb_rsp_after);
        }
        /* The clock as well. */
        const long now = tb_call_rsp(VORN_SYS_CLOCK_NOW, stacks[i], 0, 0, 0);
        ++calls;
        if ((uint64_t)now % TB_TICK_NS != 0 || tb_rsp_after != stacks[i])
            complain(VORN_SYS_CLOCK_NOW, "clock with a hostile RSP", (uint64_t)now);
    }
}

static const long implemented[] = {VORN_SYS_WRITE, VORN_SYS_THREAD_YIELD, VORN_SYS_THREAD_SELF,
                                   VORN_SYS_THREAD_SPAWN, VORN_SYS_CLOCK_NOW};

static void summary(const char* phase) {
    struct tb_line l = {{0}, 0};
    line_start(&l);
    tb_str(&l, phase);
    tb_str(&l, " calls=");
    tb_dec(&l, calls);
    tb_str(&l, " nosys=");
    tb_dec(&l, nosys_calls);
    tb_str(&l, " bad=");
    tb_dec(&l, bad);
    tb_end(&l);
}

int main(void) {
    for (size_t i = 0; i < sizeof tilde; ++i)
        tilde[i] = '~';
    hostile[HOSTILE_COUNT - 2] = TILDE;
    hostile[HOSTILE_COUNT - 1] = TILDE_END - 8;

    for (long n = 0; n <= 4200; ++n) {
        if (n == VORN_SYS_THREAD_EXIT)
            continue;
        random_registers();
        fuzz(n);
    }
    for (size_t i = 0; i < sizeof far_numbers / sizeof far_numbers[0]; ++i) {
        random_registers();
        fuzz((long)far_numbers[i]);
    }
    summary("sweep");

    hostile_cases();
    hostile_stack_pointers();
    summary("hostile");

    for (int i = 0; i < 3000; ++i) {
        hostile_arguments();
        fuzz(implemented[rng() % (sizeof implemented / sizeof implemented[0])]);
    }
    summary("random");

    struct tb_line l = {{0}, 0};
    line_start(&l);
    tb_str(&l, "spawn tb-after -> ");
    tb_signed(&l, vorn_thread_spawn("tb-after", 8));
    tb_end(&l);

    line_start(&l);
    tb_str(&l, bad == 0 ? "done, all calls gave what they must" : "done with bad results");
    tb_end(&l);

    /* The last call: THREAD_EXIT, with garbage in the other registers. */
    random_registers();
    tb_in[R_RDI] = bad == 0 ? 0 : 1;
    call(VORN_SYS_THREAD_EXIT);
    vorn_puts("\r\ntb-fuzz: still running after THREAD_EXIT\r\n");
    return 2;
}
