#include "kernel/orik/bsd/compat/kern_env.hpp"

#include "hal/smp/mp.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "lib/check.hpp"
#include "messages.hpp"

namespace kern_env {

namespace {

constexpr uint64_t NS_PER_SECOND = tsc::NS_PER_SECOND;
constexpr uint64_t NS_PER_US = 1000;

// 2^64 = FRACTION_QUOTIENT x 10^9 + FRACTION_REMAINDER, so that for ns below
// 10^9, ns x 2^64 / 10^9 = ns x FRACTION_QUOTIENT + ns x FRACTION_REMAINDER / 10^9
// in 64-bit arithmetic: the kernel links no 128-bit division.
constexpr uint64_t FRACTION_QUOTIENT = UINT64_MAX / NS_PER_SECOND;
constexpr uint64_t FRACTION_REMAINDER = UINT64_MAX % NS_PER_SECOND + 1;
static_assert(FRACTION_REMAINDER < NS_PER_SECOND);
// Neither product can overflow for ns below 10^9, nor their sum.
static_assert((NS_PER_SECOND - 1) <= UINT64_MAX / FRACTION_QUOTIENT);
static_assert((NS_PER_SECOND - 1) <= UINT64_MAX / FRACTION_REMAINDER);

constexpr char HEX_DIGITS[] = "0123456789abcdef";

} // namespace

uint32_t cpuTicks() {
    // Saturate instead of wrapping once the microseconds pass 32 bits (after
    // about 71.6 minutes): a deliberate choice, so that a FreeBSD unit
    // measuring an interval never sees the clock run backwards.
    const uint64_t us = tsc::nowNs() / NS_PER_US;
    return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
}

uint64_t fractionOf(uint64_t ns) {
    KCHECK(ns < NS_PER_SECOND);
    return ns * FRACTION_QUOTIENT + ns * FRACTION_REMAINDER / NS_PER_SECOND;
}

void unimplemented(Text what) {
    klog::print("[orik] bsd: 未实现 —— {}\r\n", what);
    klog::panic(msg::PANIC_BSD_UNIMPLEMENTED);
}

} // namespace kern_env

extern "C" {

int hz = kern_env::HZ;
// Never driven by the timer; from FreeBSD's point of view the system stays in
// its booting state (cold) for good.
int ticks = 0;
int64_t tick_sbt = 0;
unsigned long maxphys = kern_env::MAXPHYS;
int cold = 1;
int bootverbose = 0;
struct tty* constty = nullptr;
int cn_mute = 0;
struct pcpu* __pcpu = nullptr;
unsigned int (*cpu_ticks)(void) = &kern_env::cpuTicks;
// One processor until start-up has counted them. Weak, like explicit_bzero:
// FreeBSD's own units define them (its multiprocessor unit, its libkern), and
// when one is linked in, its definition takes the place of this one and
// vornBsdCompatInit fills that.
__attribute__((weak)) int mp_ncpus = 1;
__attribute__((weak)) unsigned int mp_maxid = 0;

void vornBsdCompatInit(size_t ncpus) {
    mp_ncpus = ncpus >= 1 && ncpus <= kern_env::MAX_NCPUS ? static_cast<int>(ncpus) : 1;
    mp_maxid = static_cast<unsigned int>(mp_ncpus - 1);
    hz = kern_env::HZ;
}

unsigned long bsd_free_page_count(void) { return pmm::freeCount(); }

void cnputc(int c) {
    const char byte = static_cast<char>(c & 0xFF);
    klog::puts(Text(&byte, 1));
}

void cnputs(const char* s) { klog::puts(cstrText(s)); }

void cpu_lock_delay(void) { mp::pause(); }

void binuptime(struct bintime* bt) {
    KCHECK(bt != nullptr && reinterpret_cast<uintptr_t>(bt) % alignof(bintime) == 0);
    const uint64_t ns = tsc::nowNs();
    bt->sec = static_cast<int64_t>(ns / kern_env::NS_PER_SECOND);
    bt->frac = kern_env::fractionOf(ns % kern_env::NS_PER_SECOND);
}

__attribute__((weak)) void explicit_bzero(void* buf, size_t len) noexcept {
    // Volatile stores: the point of this routine is that they survive even
    // when the buffer is never read again.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(buf);
    for (size_t i = 0; i < len; ++i)
        p[i] = 0;
}

int hex2ascii_data(const unsigned char* src, char* out, int len) {
    KCHECK(len >= 0 && len <= kern_env::MAX_HEX_BYTES);
    for (int i = 0; i < len; ++i) {
        out[2 * i] = kern_env::HEX_DIGITS[src[i] >> 4];
        out[2 * i + 1] = kern_env::HEX_DIGITS[src[i] & 0xF];
    }
    return 2 * len;
}

int copyin(const void*, void*, size_t) {
    kern_env::unimplemented("copyin（用户内存拷入：等 rizura 的用户指针路径）");
}

int copyinstr(const void*, void*, size_t, size_t*) {
    kern_env::unimplemented("copyinstr（用户字符串拷入）");
}

void module_register_init(const void*) {
    kern_env::unimplemented("module_register_init（模块注册：内核不运行 FreeBSD 的启动例程）");
}

} // extern "C"
