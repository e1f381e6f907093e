// The kernel environment FreeBSD kernel units link against: the globals,
// console, clock and user-copy routines they reference, under FreeBSD's own
// names with C linkage, mapped onto this kernel's serial log, frame allocator
// and TSC clock. The declarations are this kernel's own, written to match
// what those units expect; routines not supported yet stop the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/text.hpp"

namespace kern_env {

// The clock-interrupt rate reported to FreeBSD units: the timer's 10 ms tick.
constexpr int HZ = 100;
// Largest single transfer FreeBSD units may plan for (128 KiB).
constexpr unsigned long MAXPHYS = 128 * 1024;
// Processor counts outside [1, MAX_NCPUS] are taken as one processor:
// mp_ncpus is an int.
constexpr uint64_t MAX_NCPUS = 2'147'483'647;
// hex2ascii_data lengths whose result still fits in an int.
constexpr int MAX_HEX_BYTES = 0x3FFFFFFF;

// Microseconds of TSC time as 32 bits (cpu_ticks points here): 0 until the
// TSC is calibrated, and UINT32_MAX from about 71.6 minutes on.
uint32_t cpuTicks();

// The binary fraction of a second for `ns` nanoseconds below one second:
// ns x 2^64 / 10^9, rounded down.
uint64_t fractionOf(uint64_t ns);

// Prints "[orik] bsd: 未实现 —— " + what and stops the kernel.
[[noreturn]] void unimplemented(Text what);

} // namespace kern_env

// FreeBSD's time value: whole seconds, then the binary fraction of a second.
struct bintime {
    int64_t sec;
    uint64_t frac;
};
static_assert(sizeof(bintime) == 16 && offsetof(bintime, frac) == 8);

struct tty;
struct pcpu;

extern "C" {

extern int hz;
extern int ticks;
extern int64_t tick_sbt;
extern unsigned long maxphys;
extern int cold;
extern int bootverbose;
extern struct tty* constty;
extern int cn_mute;
extern struct pcpu* __pcpu;
extern unsigned int (*cpu_ticks)(void);
// FreeBSD's multiprocessor unit defines these; the kernel's own copies are
// weak, so that unit's take their place when it is linked in.
extern int mp_ncpus;
extern unsigned int mp_maxid;

// Start-up: records `ncpus` processors (one when out of range) and the clock rate.
void vornBsdCompatInit(size_t ncpus);
unsigned long bsd_free_page_count(void);
void cnputc(int c);
void cnputs(const char* s);
void cpu_lock_delay(void);
// Time since the TSC started; `bt` is 8-byte aligned.
void binuptime(struct bintime* bt);
// noexcept: a hosted C library declares the same function that way. Weak in
// the kernel: a FreeBSD libkern unit's takes its place.
void explicit_bzero(void* buf, size_t len) noexcept;
// Two lower-case hex digits per byte of `src` into `out`, no NUL; returns
// 2 x len. len is 0 to 0x3FFFFFFF.
int hex2ascii_data(const unsigned char* src, char* out, int len);
int copyin(const void* udaddr, void* kaddr, size_t len);
int copyinstr(const void* udaddr, void* kaddr, size_t len, size_t* lencopied);
// The start-up routine of FreeBSD's DECLARE_MODULE, which every module's
// unit references; the kernel never runs FreeBSD's start-up routines, so it
// stops the kernel if reached.
[[noreturn]] void module_register_init(const void* data);
}
