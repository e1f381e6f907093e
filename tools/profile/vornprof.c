/* vornprof: a QEMU TCG plugin that counts the guest's instructions exactly,
 * per translation block, for ./vorn profile (tools/vornctl/profile.py).
 *
 * QEMU calls it back once for each block it translates; the plugin gives the
 * block a counter and asks QEMU to add to it, and to a total, inline each
 * time the block runs (no call per execution). A block that faults half-way
 * is counted whole; QEMU ends blocks at every I/O access under -icount, so
 * such cases are rare. Marked addresses (the start-up stages' functions)
 * call the plugin when they first run, and so does the first user-mode
 * block after the kernel's entry: those give the timeline. At QEMU's exit
 * the plugin writes every block's address, length and count to the file
 * named by its argument out=FILE.
 *
 * Arguments: out=FILE, entry=HEX (the kernel's entry), marks=HEX:HEX:...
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
typedef struct {
    const char *target_name;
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
                                           void (*cb)(qemu_plugin_id_t, struct qemu_plugin_tb *));
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb,
                                          void (*cb)(unsigned int vcpu, void *data),
                                          enum qemu_plugin_cb_flags flags, void *data);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op,
                                              void *ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t, void *),
                                    void *data);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

#define SLOTS (1u << 20) /* blocks of a boot: a few tens of thousands */
#define MAX_MARKS 256
#define USER_LIMIT 0x0000800000000000ull

struct block {
    uint64_t vaddr;
    uint64_t insns; /* 0: a free slot */
    uint64_t count;
};

struct mark {
    uint64_t vaddr;
    uint64_t at; /* the total when it first ran, or UINT64_MAX */
};

static struct block *blocks;
static uint64_t total;
static struct mark marks[MAX_MARKS];
static unsigned mark_count;
static uint64_t entry_vaddr, entry_at = UINT64_MAX, user_at = UINT64_MAX;
static char out_path[4096];
static unsigned overflowed;

static struct block *slot(uint64_t vaddr, uint64_t insns) {
    uint64_t h = (vaddr * 0x9E3779B97F4A7C15ull) ^ (insns * 0xC2B2AE3D27D4EB4Full);
    for (uint32_t probe = 0; probe < SLOTS; ++probe) {
        struct block *b = &blocks[(h + probe) & (SLOTS - 1)];
        if (b->insns == 0) {
            b->vaddr = vaddr;
            b->insns = insns;
            return b;
        }
        if (b->vaddr == vaddr && b->insns == insns)
            return b;
    }
    return NULL;
}

static void mark_ran(unsigned vcpu, void *data) {
    (void)vcpu;
    struct mark *m = data;
    if (m->at == UINT64_MAX)
        m->at = total;
}

static void entry_ran(unsigned vcpu, void *data) {
    (void)vcpu;
    (void)data;
    if (entry_at == UINT64_MAX)
        entry_at = total;
}

static void user_ran(unsigned vcpu, void *data) {
    (void)vcpu;
    (void)data;
    if (entry_at != UINT64_MAX && user_at == UINT64_MAX)
        user_at = total;
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    const uint64_t vaddr = qemu_plugin_tb_vaddr(tb);
    const uint64_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0)
        return;
    /* The callbacks first: they read the total before this block adds to it. */
    if (vaddr == entry_vaddr)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, entry_ran, QEMU_PLUGIN_CB_NO_REGS, NULL);
    if (vaddr < USER_LIMIT && user_at == UINT64_MAX && entry_at != UINT64_MAX)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, user_ran, QEMU_PLUGIN_CB_NO_REGS, NULL);
    for (unsigned i = 0; i < mark_count; ++i)
        if (marks[i].vaddr == vaddr)
            qemu_plugin_register_vcpu_tb_exec_cb(tb, mark_ran, QEMU_PLUGIN_CB_NO_REGS, &marks[i]);
    struct block *b = slot(vaddr, n);
    if (b)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->count, 1);
    else
        ++overflowed;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
}

static void at_exit(qemu_plugin_id_t id, void *data) {
    (void)id;
    (void)data;
    FILE *f = fopen(out_path, "w");
    if (!f)
        return;
    fprintf(f, "total %llu\n", (unsigned long long)total);
    fprintf(f, "entry %llu\n", (unsigned long long)entry_at);
    fprintf(f, "user %llu\n", (unsigned long long)user_at);
    fprintf(f, "overflowed %u\n", overflowed);
    for (unsigned i = 0; i < mark_count; ++i)
        fprintf(f, "mark %llx %llu\n", (unsigned long long)marks[i].vaddr,
                (unsigned long long)marks[i].at);
    for (uint32_t i = 0; i < SLOTS; ++i)
        if (blocks[i].insns != 0 && blocks[i].count != 0)
            fprintf(f, "tb %llx %llu %llu\n", (unsigned long long)blocks[i].vaddr,
                    (unsigned long long)blocks[i].insns, (unsigned long long)blocks[i].count);
    fclose(f);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                               const qemu_info_t *info, int argc,
                                                               char **argv) {
    (void)info;
    blocks = calloc(SLOTS, sizeof *blocks);
    if (!blocks)
        return -1;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            snprintf(out_path, sizeof out_path, "%s", argv[i] + 4);
        } else if (strncmp(argv[i], "entry=", 6) == 0) {
            entry_vaddr = strtoull(argv[i] + 6, NULL, 16);
        } else if (strncmp(argv[i], "marks=", 6) == 0) {
            for (char *p = argv[i] + 6; *p && mark_count < MAX_MARKS;) {
                marks[mark_count].vaddr = strtoull(p, &p, 16);
                marks[mark_count++].at = UINT64_MAX;
                if (*p == ':')
                    ++p;
                else
                    break;
            }
        } else {
            fprintf(stderr, "vornprof: unknown argument %s\n", argv[i]);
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
