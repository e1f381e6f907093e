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
#include "kernel/orik/kelt/exc/exc.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/mmstart.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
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
    klog::puts("[orik] fb: ");
    klog::putDec(fb.width);
    klog::puts("x");
    klog::putDec(fb.height);
    klog::puts(" pitch=");
    klog::putDec(fb.pitch);
    klog::puts(" bpp=");
    klog::putDec(fb.bpp);
    klog::puts(fb.isTenBit() ? Text(" 10bit/channel") : Text(" 8bit/channel"));
    klog::puts(" masks r=");
    klog::putDec(fb.red_mask_size);
    klog::puts("/");
    klog::putDec(fb.red_mask_shift);
    klog::puts(" g=");
    klog::putDec(fb.green_mask_size);
    klog::puts("/");
    klog::putDec(fb.green_mask_shift);
    klog::puts(" b=");
    klog::putDec(fb.blue_mask_size);
    klog::puts("/");
    klog::putDec(fb.blue_mask_shift);
    klog::puts("\r\n");
}

void checkVirtualBase(const BootFacts& facts) {
    if (facts.kernel_virt_base == KERNEL_VIRT_BASE)
        return;
    klog::puts("[orik] kernel virt base=");
    klog::putHex(facts.kernel_virt_base);
    klog::puts(" != expected=");
    klog::putHex(KERNEL_VIRT_BASE);
    klog::puts("\r\n");
    klog::panic("kernel virtual base mismatch");
}

void reportProcessors(uint64_t online) {
    klog::puts("[orik] smp: ");
    klog::putDec(online);
    klog::puts(" cpu online (bsp_lapic_id=");
    klog::putDec(mp::bspLapicId());
    klog::puts(")\r\n");
}

#ifdef VORN_TEST_MEMMAP_REPORT
// Test kernels only: the memory map as received, so a boot test can work out
// what the frame allocator must hold.
void reportMemmap(const BootFacts& facts) {
    for (const auto& r : facts.memmap) {
        klog::puts("[orik] test: region base=");
        klog::putHex(r.base);
        klog::puts(" len=");
        klog::putHex(r.len);
        klog::puts(" kind=");
        klog::putDec(static_cast<uint64_t>(r.kind));
        klog::puts("\r\n");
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
    klog::puts("[orik] test: ticks in 1s=");
    klog::putDec(sched::tickCount() - start_ticks);
    klog::puts("\r\n");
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
    klog::puts("[orik] loader: ");
    klog::puts(facts.bootloader_name);
    klog::puts(" ");
    klog::puts(facts.bootloader_version);
    klog::puts("\r\n");

    klog::puts("[orik] hhdm=");
    klog::putHex(facts.hhdm_offset);
    klog::puts(" memmap=");
    klog::putDec(facts.memmap.size());
    klog::puts(" usable=");
    klog::putDec(facts.pagesOf(MemoryKind::usable));
    klog::puts(" pages kernel_img=");
    klog::putDec(facts.pagesOf(MemoryKind::kernel_image));
    klog::puts(" modules=");
    klog::putDec(facts.modules.size());
    klog::puts("\r\n");

    klog::puts("[orik] kernel phys=");
    klog::putHex(facts.kernel_phys_base);
    klog::puts(" virt=");
    klog::putHex(facts.kernel_virt_base);
    klog::puts(" rsdp=");
    klog::putHex(facts.rsdp);
    klog::puts("\r\n");

    reportFramebuffer(facts);
}

BootFacts reportBoot(uint64_t loader_arg) {
    klog::init();                          // stage 1
    klog::line("orik", "long mode entry"); // stage 2
    klog::puts("[orik] ORIK KNRL_VER=");   // stage 3
    klog::puts(version::KNRL_VER);
    klog::puts(" (edition ");
    klog::puts(version::EDITION);
    klog::puts(")\r\n");
    klog::puts("[orik] boot: loader_arg="); // stage 4
    klog::putHex(loader_arg);
    klog::puts("\r\n");

    BootFacts facts = collectBootFacts(loader_arg); // stage 5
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

    cpu::initBsp(); // stage 14
    cpu::reportBsp();
    exc::init();                                     // stage 15
    lapic::startStage(vmm::kernelSpace().pml4_phys); // stage 16
    gate::startStage();                              // stage 17
    sched::init();                                   // stage 18
    dispatch::selfTestStage();                       // stage 18a
    timer::startStage();                             // stage 18b
    x86::sti();                                      // stage 19
    reportProcessors(mp::start());                   // stage 20
    runTestHooks();
}

void idle() {
    for (;;)
        x86::hlt();
}

} // namespace kelt

extern "C" void kmain(uint64_t loader_arg) {
    kelt::bringUp(kelt::reportBoot(loader_arg));
    kelt::idle();
}
