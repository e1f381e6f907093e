#include "kernel/orik/kelt/kelt.hpp"

#include "boot/handoff/handoff.hpp"
#include "hal/cpu/cpu.hpp"
#ifdef VORN_BENCH
#include "kernel/orik/kelt/bench/kbench.hpp"
#endif
#ifdef VORN_TEST_TASKS
#include "kernel/orik/kelt/bench/rawtask.hpp"
extern "C" const uint8_t vectorTaskStart[];
extern "C" const uint8_t vectorTaskEnd[];
#endif
#include "hal/cpu/nx.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/intr/lapic.hpp"
#include "hal/mem/paging.hpp"
#include "hal/smp/mp.hpp"
#include "hal/time/timer.hpp"
#include "hal/time/tsc.hpp"
#include "kernel/orik/bsd/compat/kern_env.hpp"
#include "kernel/orik/bsd/compat/modmeta.hpp"
#include "kernel/orik/kelt/console/console.hpp"
#include "kernel/orik/kelt/exc/exc.hpp"
#include "kernel/orik/kelt/fs/ustar.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/mmstart.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "kernel/orik/kelt/monitor/monitor.hpp"
#include "kernel/orik/kelt/pkg/vnx_report.hpp"
#include "kernel/orik/kelt/proc/proc.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "kernel/orik/kelt/syscall/dispatch.hpp"
#include "kernel/orik/kelt/syscall/gate.hpp"
#include "version.hpp"

namespace kelt {

using bootfacts::BootFacts;
using bootfacts::MemoryKind;

namespace {

BootFacts collectBootFacts(uint64_t loader_arg) {
    const auto from_loader = handoff::collectFromLoader(loader_arg);
    if (!from_loader.ok())
        klog::panic(errorName(from_loader.error()));
    if (from_loader.value())
        return *from_loader.value();
    auto collected = handoff::collect();
    if (!collected.ok())
        klog::panic(errorName(collected.error()));
    return collected.value();
}

void reportFramebuffer(const BootFacts& facts) {
    if (!facts.framebuffer) {
        klog::line("orik", "fb: none");
        return;
    }
    const auto& fb = *facts.framebuffer;
    const uint32_t channel_bits = fb.isTenBit() ? 10 : 8;
    klog::print("[orik] fb: {}x{} pitch={} bpp={} {}bit/channel masks r={}/{} g={}/{} b={}/{}\r\n",
                fb.width, fb.height, fb.pitch, fb.bpp, channel_bits, fb.red_mask_size,
                fb.red_mask_shift, fb.green_mask_size, fb.green_mask_shift, fb.blue_mask_size,
                fb.blue_mask_shift);
}

void checkVirtualBase(const BootFacts& facts) {
    if (facts.kernel_virt_base == KERNEL_VIRT_BASE)
        return;
    klog::print("[orik] kernel virt base={x} != expected={x}\r\n", facts.kernel_virt_base,
                KERNEL_VIRT_BASE);
    klog::panic("kernel virtual base mismatch");
}

void reportProcessors(uint64_t online) {
    klog::print("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", online, mp::bspLapicId());
}

// Stage 20. The stamp kernel also prints the time stamp counter ticks mp::start
// took, from its call until every released processor had reported in.
void startProcessors() {
#ifdef VORN_BENCH_STAMP
    const uint64_t before = tsc::read();
    const uint64_t online = mp::start();
    const uint64_t after = tsc::read();
    reportProcessors(online);
    klog::print("[orik] bench: tsc_mp_start_to_online={}\r\n", after - before);
#else
    reportProcessors(mp::start());
#endif
}

#ifdef VORN_TEST_MEMMAP_REPORT
// Test kernels only: the memory map as received, so a boot test can work out
// what the frame allocator must hold.
void reportMemmap(const BootFacts& facts) {
    for (const auto& r : facts.memmap) {
        klog::print("[orik] test: region base={x} len={x} kind={}\r\n", r.base, r.len,
                    static_cast<uint64_t>(r.kind));
    }
}
#endif

// Test kernels only: provoke or observe what only a real machine shows, once
// start-up is complete.
void runTestHooks() {
#ifdef VORN_TEST_TICKS
    // The timer really ticks: count the ticks of one second of TSC time.
    const uint64_t start_ticks = sched::tickCount();
    const uint64_t until = tsc::nowNs() + 1'000'000'000;
    while (tsc::nowNs() < until)
        x86::hlt();
    klog::print("[orik] test: ticks in 1s={}\r\n", sched::tickCount() - start_ticks);
#endif
#ifdef VORN_TEST_SYSCALL_RING0
    asm volatile("syscall" ::: "rcx", "r11", "memory");
#endif
#ifdef VORN_TEST_INT3
    asm volatile("int3");
#endif
#ifdef VORN_BENCH
    kbench::run();
#endif
#ifdef VORN_TEST_TASKS
    // Two ring-3 tasks that each keep a value in a vector register across
    // many preemptions.
    for (int i = 0; i < 2; ++i)
        if (!rawtask::spawn(vectorTaskStart, vectorTaskEnd).ok())
            klog::panic("test: cannot start a task");
#endif
}

} // namespace

void reportBootFacts(const BootFacts& facts) {
    klog::print("[orik] loader: {} {}\r\n", facts.bootloader_name, facts.bootloader_version);
    klog::print("[orik] hhdm={x} memmap={} usable={} pages kernel_img={} modules={}\r\n",
                facts.hhdm_offset, facts.memmap.size(), facts.pagesOf(MemoryKind::usable),
                facts.pagesOf(MemoryKind::kernel_image), facts.modules.size());
    klog::print("[orik] kernel phys={x} virt={x} rsdp={x}\r\n", facts.kernel_phys_base,
                facts.kernel_virt_base, facts.rsdp);

    reportFramebuffer(facts);
}

BootFacts reportBoot(uint64_t loader_arg) {
#ifdef VORN_BENCH_STAMP
    const uint64_t entry_tsc = tsc::read();
#endif
    klog::init();                          // stage 1
    klog::line("orik", "long mode entry"); // stage 2
#ifdef VORN_BENCH_STAMP
    klog::print("[orik] bench: tsc_kernel_entry={}\r\n", entry_tsc);
#endif
    // stage 3
    klog::print("[orik] ORIK KNRL_VER={} (edition {})\r\n", version::KNRL_VER, version::EDITION);
    klog::print("[orik] boot: loader_arg={x}\r\n", loader_arg); // stage 4

    BootFacts facts = collectBootFacts(loader_arg); // stage 5
    console::start(facts.framebuffer);
    klog::line("orik", "boot: 引导事实已收编");
    reportBootFacts(facts); // stage 6
#ifdef VORN_TEST_MEMMAP_REPORT
    reportMemmap(facts);
#endif
    checkVirtualBase(facts); // stage 7
    return facts;
}

void bringUp(const BootFacts& facts) {
    // The processor state the kernel's page-table entries rely on, before the
    // first one is written: no-execute entries need EFER.NXE.
    paging::setNoExecute(nx::enable());
    mmstart::directMapAndFrameSource(facts); // stage 8
    mmstart::physicalFrames(facts);          // stage 9
    mmstart::bootstrapHeap();                // stage 10
    mmstart::kernelAddressSpace();           // stage 11

    vornBsdCompatInit(mp::reportedCpuCount()); // stage 12
    modmeta::report();                         // stage 13

    cpu::initBsp(); // stage 14
    cpu::reportBsp();
    exc::init();                                     // stage 15
    lapic::startStage(vmm::kernelSpace().pml4_phys); // stage 16
    gate::startStage();                              // stage 17
    sched::init();                                   // stage 18
    dispatch::selfTestStage();                       // stage 18a
    timer::startStage();                             // stage 18b
    x86::sti();                                      // stage 19
    startProcessors();                               // stage 20
    runTestHooks();
    startInitrd(facts); // stage 21
}

void startInitrd(const BootFacts& facts) {
    if (facts.modules.empty()) {
        klog::line("orik", "initrd: 未收到模块，用户态未启动");
        return;
    }
    const bootfacts::Module& module = facts.modules[0];
    klog::print("[orik] initrd: {} {} bytes, {} module(s)\r\n", module.name, module.size,
                facts.modules.size());
    if (module.addr == 0)
        klog::panic("initrd: 模块地址为零");
    const Text archive(reinterpret_cast<const char*>(module.addr), module.size);
    if (!ustar::isUstar(archive))
        klog::panic("initrd: 不是 ustar 归档");
    ustar::Entry listed[ustar::MAX_LIST];
    const Result<uint64_t> count = ustar::list(archive, listed);
    if (!count.ok())
        klog::panic(errorName(count.error()));
    for (uint64_t i = 0; i < count.value(); ++i)
        klog::print("[orik] initrd:   {} {} bytes\r\n", listed[i].name, listed[i].data.len);

    const Status reported = vnx::reportPackages(archive);
    if (!reported.ok())
        klog::panic(errorName(reported.error()));
    proc::registerPrograms(archive);
#ifdef VORN_BENCH
    kbench::atRamdisk(archive);
#endif
    const Result<proc::Loaded> loaded = proc::spawnProgram(FIRST_SERVICE);
    if (!loaded.ok())
        klog::panic(errorName(loaded.error()));
    const proc::Loaded& first = loaded.value();
    klog::print("[orik] proc: loaded pid={} entry={x} image={} bytes in {} segments\r\n", first.pid,
                first.entry, first.image.size(), first.image.segments);
}

void idle() {
    for (;;) {
        // Idle time clears what the screen showed before the console, a
        // pixel line at a time with interrupts off; a task that becomes ready
        // meanwhile runs at the same tick as it would have after a halt.
        bool more = true;
        while (more) {
            x86::cli();
            more = console::clearSome();
            x86::sti();
        }
        // What was typed since the last tick (the tick collects it).
        monitor::serve();
        x86::hlt();
    }
}

} // namespace kelt

extern "C" void kmain(uint64_t loader_arg) {
    const bootfacts::BootFacts facts = kelt::reportBoot(loader_arg);
    kelt::bringUp(facts);
    monitor::attach(facts, loader_arg);
    kelt::idle();
}
