/* vornprof: a QEMU TCG plugin that counts the guest's instructions exactly,
 * per translation block, for ./vorn profile (tools/vornctl/profile.py).
 *
 * QEMU calls it back once for each block it translates; the plugin gives the
 * block a counter and asks QEMU to add to it, and to a total, inline each
 * time the block runs (no call per execution). A block that faults half-way
 * is counted whole; QEMU ends blocks at every I/O access under -icount, so
 * such cases are rare. Blocks translated before the kernel's entry are kept
 * apart from those translated after (the firmware and the boot program ran
 * at low addresses a user program may take later).
 *
 * The timeline: the runner names call sites of the kernel's start-up (the
 * call instruction and the address it returns to); each time one runs, the
 * plugin notes the total when the call runs and when it returns, from the
 * kernel's entry until the first user-mode instruction runs. It notes the
 * total at each HLT the kernel runs in that span too (the processor idle
 * until the next interrupt; QEMU's idle callbacks are not called under
 * -icount, whose processors run in turn on one thread), and the total at
 * the first RDTSC the kernel runs after its entry and the first one a user
 * program runs: with the stamp builds, which print what those two read, the
 * time the processor halted between them is the virtual time they give less
 * the instructions between them.
 *
 * The boot programs: the runner names each one's entry point (its offset in
 * its page and its first bytes); a block translated before the kernel's
 * entry that starts at that page offset with those bytes is that entry, so
 * the program's load address is the block's address less the entry's.
 *
 * At QEMU's exit the plugin writes all of it to the file out=FILE.
 *
 * Arguments: out=FILE, entry=HEX (the kernel's entry),
 * calls=CALL-RETURN:CALL-RETURN:... (hex addresses; QEMU splits its arguments at commas),
 * image=RVA:BYTES (hex; repeatable, one per boot program).
 *
 * The declarations below are the parts of QEMU's plugin interface (API
 * version 1, as QEMU 7.2 exports it) that this plugin uses, written from its
 * documentation: the header is not installed by Debian's package. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct {
    const char* target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        int smp_vcpus;
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t, struct qemu_plugin_tb*));
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb,
                                          void (*cb)(unsigned int vcpu, void* data),
                                          enum qemu_plugin_cb_flags flags, void* data);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op,
                                              void* ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t, void*),
                                    void* data);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

#define SLOTS (1u << 20) /* blocks of a boot: a few tens of thousands */
#define MAX_SITES 256
#define MAX_RUNS 65536
#define MAX_HALTS 65536
#define MAX_IMAGES 4
#define MAX_BASES 8
#define SIGNATURE 16
#define USER_LIMIT 0x0000800000000000ull
#define NEVER UINT64_MAX

struct block {
    uint64_t vaddr;
    uint64_t insns;       /* 0: a free slot */
    uint64_t after_entry; /* 1: translated after the kernel's entry */
    uint64_t count;
};

/* A call site of the start-up: its call instruction and its return address. */
struct site {
    uint64_t call, ret;
    uint64_t open; /* the total when the call ran, or NEVER while none is open */
};

/* One registration of a site's callback on a block: the call is `offset`
 * instructions into the block (the return address always starts one). */
struct site_hook {
    struct site* site;
    uint64_t offset;
    bool is_return;
};

struct run {
    unsigned site;
    uint64_t start, end;
};

struct image {
    uint64_t rva; /* the entry point's offset from the load address */
    unsigned char bytes[SIGNATURE];
    unsigned len;
    uint64_t bases[MAX_BASES];
    unsigned base_count;
};

static struct block* blocks;
static uint64_t total;
static struct site sites[MAX_SITES];
static unsigned site_count;
static struct run* runs;
static unsigned run_count, runs_lost;
static uint64_t* halts;
static unsigned halt_count, halts_lost;
static struct image images[MAX_IMAGES];
static unsigned image_count;
static uint64_t entry_vaddr, entry_at = NEVER, user_at = NEVER;
static uint64_t tsc_kernel_at = NEVER, tsc_user_at = NEVER;
static char out_path[4096];
static unsigned overflowed;

static struct block* slot(uint64_t vaddr, uint64_t insns, uint64_t after_entry) {
    uint64_t h = (vaddr * 0x9E3779B97F4A7C15ull) ^ (insns * 0xC2B2AE3D27D4EB4Full) ^ after_entry;
    for (uint32_t probe = 0; probe < SLOTS; ++probe) {
        struct block* b = &blocks[(h + probe) & (SLOTS - 1)];
        if (b->insns == 0) {
            b->vaddr = vaddr;
            b->insns = insns;
            b->after_entry = after_entry;
            return b;
        }
        if (b->vaddr == vaddr && b->insns == insns && b->after_entry == after_entry)
            return b;
    }
    return NULL;
}

static bool in_span(void) { return entry_at != NEVER && user_at == NEVER; }

static void site_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    const struct site_hook* h = data;
    struct site* s = h->site;
    if (h->is_return) {
        if (s->open == NEVER)
            return;
        if (run_count < MAX_RUNS)
            runs[run_count++] = (struct run){(unsigned)(s - sites), s->open, total};
        else
            ++runs_lost;
        s->open = NEVER;
    } else if (in_span() && s->open == NEVER) {
        s->open = total + h->offset;
    }
}

static void entry_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    (void)data;
    if (entry_at == NEVER)
        entry_at = total;
}

static void user_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    (void)data;
    if (in_span())
        user_at = total;
}

struct halt_hook {
    uint64_t offset; /* the HLT's or RDTSC's place in its block */
};

static void halt_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    const struct halt_hook* h = data;
    if (!in_span())
        return;
    if (halt_count < MAX_HALTS)
        halts[halt_count++] = total + h->offset;
    else
        ++halts_lost;
}

static void tsc_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    const struct halt_hook* h = data;
    if (in_span() && tsc_kernel_at == NEVER)
        tsc_kernel_at = total + h->offset;
}

static void user_tsc_ran(unsigned vcpu, void* data) {
    (void)vcpu;
    const struct halt_hook* h = data;
    if (user_at != NEVER && tsc_user_at == NEVER)
        tsc_user_at = total + h->offset;
}

static bool is_insn(const struct qemu_plugin_insn* insn, const unsigned char* bytes, size_t len) {
    return qemu_plugin_insn_size(insn) == len &&
           memcmp(qemu_plugin_insn_data(insn), bytes, len) == 0;
}

/* A block with a HLT (F4) or an RDTSC (0F 31) gets a callback that notes it:
 * the kernel's halts and first RDTSC, a user program's first RDTSC. */
static void match_halts(struct qemu_plugin_tb* tb, size_t n, bool kernel) {
    static const unsigned char hlt[] = {0xF4}, rdtsc[] = {0x0F, 0x31};
    for (size_t k = 0; k < n; ++k) {
        const struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, k);
        void (*cb)(unsigned, void*) = NULL;
        if (kernel && is_insn(insn, hlt, sizeof hlt))
            cb = halt_ran;
        else if (is_insn(insn, rdtsc, sizeof rdtsc))
            cb = kernel ? tsc_ran : user_tsc_ran;
        if (!cb)
            continue;
        struct halt_hook* h = malloc(sizeof *h);
        if (!h)
            return;
        h->offset = k;
        qemu_plugin_register_vcpu_tb_exec_cb(tb, cb, QEMU_PLUGIN_CB_NO_REGS, h);
    }
}

static void hook(struct qemu_plugin_tb* tb, struct site* s, uint64_t offset, bool is_return) {
    struct site_hook* h = malloc(sizeof *h); /* lives as long as the block may run */
    if (!h)
        return;
    *h = (struct site_hook){s, offset, is_return};
    qemu_plugin_register_vcpu_tb_exec_cb(tb, site_ran, QEMU_PLUGIN_CB_NO_REGS, h);
}

/* Is this block, translated before the kernel's entry, a boot program's entry? */
static void match_images(struct qemu_plugin_tb* tb, uint64_t vaddr, size_t n) {
    for (unsigned i = 0; i < image_count; ++i) {
        struct image* im = &images[i];
        if (((vaddr ^ im->rva) & 0xfff) != 0 || vaddr < im->rva)
            continue;
        unsigned have = 0;
        bool same = true;
        for (size_t k = 0; k < n && have < im->len && same; ++k) {
            const struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, k);
            const unsigned char* bytes = qemu_plugin_insn_data(insn);
            for (size_t j = 0; j < qemu_plugin_insn_size(insn) && have < im->len; ++j)
                same = same && bytes[j] == im->bytes[have++];
        }
        if (!same || have == 0)
            continue;
        const uint64_t base = vaddr - im->rva;
        bool known = false;
        for (unsigned b = 0; b < im->base_count; ++b)
            known = known || im->bases[b] == base;
        if (!known && im->base_count < MAX_BASES)
            im->bases[im->base_count++] = base;
    }
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const uint64_t vaddr = qemu_plugin_tb_vaddr(tb);
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0)
        return;
    const struct qemu_plugin_insn* last = qemu_plugin_tb_get_insn(tb, n - 1);
    const uint64_t end = qemu_plugin_insn_vaddr(last) + qemu_plugin_insn_size(last);
    /* The callbacks first: they read the total before this block adds to it. */
    if (vaddr == entry_vaddr)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, entry_ran, QEMU_PLUGIN_CB_NO_REGS, NULL);
    if (vaddr < USER_LIMIT && in_span())
        qemu_plugin_register_vcpu_tb_exec_cb(tb, user_ran, QEMU_PLUGIN_CB_NO_REGS, NULL);
    if (entry_at == NEVER && vaddr < USER_LIMIT)
        match_images(tb, vaddr, n);
    if (entry_at != NEVER && (vaddr >= USER_LIMIT || tsc_user_at == NEVER))
        match_halts(tb, n, vaddr >= USER_LIMIT);
    for (unsigned i = 0; i < site_count; ++i) {
        struct site* s = &sites[i];
        if (s->ret == vaddr)
            hook(tb, s, 0, true);
        if (s->call < vaddr || s->call >= end)
            continue;
        for (size_t k = 0; k < n; ++k)
            if (qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, k)) == s->call)
                hook(tb, s, k, false);
    }
    struct block* b = slot(vaddr, n, entry_at != NEVER);
    if (b)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->count, 1);
    else
        ++overflowed;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
}

static void at_exit(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    FILE* f = fopen(out_path, "w");
    if (!f)
        return;
    fprintf(f, "total %llu\n", (unsigned long long)total);
    fprintf(f, "entry %llu\n", (unsigned long long)entry_at);
    fprintf(f, "user %llu\n", (unsigned long long)user_at);
    fprintf(f, "tsc_kernel %llu\n", (unsigned long long)tsc_kernel_at);
    fprintf(f, "tsc_user %llu\n", (unsigned long long)tsc_user_at);
    fprintf(f, "overflowed %u\n", overflowed);
    fprintf(f, "runs_lost %u\n", runs_lost);
    fprintf(f, "halts_lost %u\n", halts_lost);
    for (unsigned i = 0; i < image_count; ++i)
        for (unsigned b = 0; b < images[i].base_count; ++b)
            fprintf(f, "image %u %llx\n", i, (unsigned long long)images[i].bases[b]);
    for (unsigned i = 0; i < run_count; ++i)
        fprintf(f, "call %u %llu %llu\n", runs[i].site, (unsigned long long)runs[i].start,
                (unsigned long long)runs[i].end);
    for (unsigned i = 0; i < site_count; ++i) /* still open: a call that never returned */
        if (sites[i].open != NEVER)
            fprintf(f, "call %u %llu %llu\n", i, (unsigned long long)sites[i].open,
                    (unsigned long long)NEVER);
    for (unsigned i = 0; i < halt_count; ++i)
        fprintf(f, "halt %llu\n", (unsigned long long)halts[i]);
    for (uint32_t i = 0; i < SLOTS; ++i)
        if (blocks[i].insns != 0 && blocks[i].count != 0)
            fprintf(f, "tb %llx %llu %llu %llu\n", (unsigned long long)blocks[i].vaddr,
                    (unsigned long long)blocks[i].insns, (unsigned long long)blocks[i].count,
                    (unsigned long long)blocks[i].after_entry);
    fclose(f);
}

static bool parse_sites(char* p) {
    while (*p && site_count < MAX_SITES) {
        struct site* s = &sites[site_count++];
        s->call = strtoull(p, &p, 16);
        if (*p++ != '-')
            return false;
        s->ret = strtoull(p, &p, 16);
        s->open = NEVER;
        if (*p == ':')
            ++p;
        else
            return *p == 0;
    }
    return *p == 0;
}

static bool parse_image(char* p) {
    if (image_count == MAX_IMAGES)
        return false;
    struct image* im = &images[image_count++];
    im->rva = strtoull(p, &p, 16);
    if (*p++ != ':')
        return false;
    for (; p[0] && p[1] && im->len < SIGNATURE; p += 2) {
        char pair[3] = {p[0], p[1], 0};
        im->bytes[im->len++] = (unsigned char)strtoul(pair, NULL, 16);
    }
    return im->len > 0;
}

__attribute__((visibility("default"))) int
qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    (void)info;
    blocks = calloc(SLOTS, sizeof *blocks);
    runs = calloc(MAX_RUNS, sizeof *runs);
    halts = calloc(MAX_HALTS, sizeof *halts);
    if (!blocks || !runs || !halts)
        return -1;
    for (int i = 0; i < argc; ++i) {
        bool ok = true;
        if (strncmp(argv[i], "out=", 4) == 0)
            snprintf(out_path, sizeof out_path, "%s", argv[i] + 4);
        else if (strncmp(argv[i], "entry=", 6) == 0)
            entry_vaddr = strtoull(argv[i] + 6, NULL, 16);
        else if (strncmp(argv[i], "calls=", 6) == 0)
            ok = parse_sites(argv[i] + 6);
        else if (strncmp(argv[i], "image=", 6) == 0)
            ok = parse_image(argv[i] + 6);
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "vornprof: bad argument %s\n", argv[i]);
            return -1;
        }
    }
    if (out_path[0] == 0) {
        fprintf(stderr, "vornprof: no out=FILE\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
