#include "kernel/orik/kelt/kelt.hpp"

#include "boot/handoff/handoff.hpp"
#include "hal/cpu/cpu.hpp"
#include "hal/cpu/nx.hpp"
#include "hal/cpu/x86.hpp"
#include "hal/intr/lapic.hpp"
#include "hal/mem/paging.hpp"
#include "hal/smp/mp.hpp"
#include "hal/time/timer.hpp"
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
#include "messages.hpp"
#include "version.hpp"

namespace kelt {

// The product kernel's: no hooks. A test kernel's hook area defines the
// record it links instead.
[[gnu::weak]] Hooks hooks = {};

using bootfacts::BootFacts;
using bootfacts::MemoryKind;

namespace {

template <typename Fn, typename... Args>
void runHook(Fn* hook, const Args&... args) {
    if (hook != nullptr)
        hook(args...);
}

void printBanner() { klog::print(msg::KERNEL_BANNER, version::KNRL_VER, version::EDITION); }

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

// The boot facts, from the loader's record or the boot manager's answers;
// the screen console starts as soon as they describe the framebuffer.
BootFacts takeBootFacts(uint64_t loader_arg) {
    BootFacts facts = collectBootFacts(loader_arg);
    console::start(facts.framebuffer);
    klog::print(msg::KERNEL_FACTS_COLLECTED);
    return facts;
}

void reportFramebuffer(const BootFacts& facts) {
    if (!facts.framebuffer) {
        klog::line("orik", "fb: none");
        return;
    }
    const auto& fb = *facts.framebuffer;
    const ColourMasks& m = fb.masks;
    const uint32_t channel_bits = fb.isTenBit() ? 10 : 8;
    klog::print("[orik] fb: {}x{} pitch={} bpp={} {}bit/channel masks r={}/{} g={}/{} b={}/{}\r\n",
                fb.width, fb.height, fb.pitch, fb.bpp, channel_bits, m.red_mask_size,
                m.red_mask_shift, m.green_mask_size, m.green_mask_shift, m.blue_mask_size,
                m.blue_mask_shift);
}

void checkVirtualBase(const BootFacts& facts) {
    if (facts.kernel_virt_base == KERNEL_VIRT_BASE)
        return;
    klog::print("[orik] kernel virt base={x} != expected={x}\r\n", facts.kernel_virt_base,
                KERNEL_VIRT_BASE);
    klog::panic(msg::PANIC_FACTS_BASE);
}

// First the processor state the kernel's page-table entries rely on, before
// the first one is written: no-execute entries need EFER.NXE.
void directMapAndFrameSource(const BootFacts& facts) {
    paging::setNoExecute(nx::enable());
    mmstart::directMapAndFrameSource(facts);
}

void descriptorTables() {
    cpu::initBsp();
    cpu::reportBsp();
}

void startProcessors() {
    runHook(hooks.before_processors);
    const uint64_t online = mp::start();
    runHook(hooks.after_processors);
    klog::print("[orik] smp: {} cpu online (bsp_lapic_id={})\r\n", online, mp::bspLapicId());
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
    runHook(hooks.at_entry);
    klog::init();                       // stage 1
    klog::print(msg::KERNEL_LONG_MODE); // stage 2
    runHook(hooks.after_first_line);
    printBanner();                                              // stage 3
    klog::print("[orik] boot: loader_arg={x}\r\n", loader_arg); // stage 4
    BootFacts facts = takeBootFacts(loader_arg);                // stage 5
    reportBootFacts(facts);                                     // stage 6
    runHook(hooks.after_boot_facts, facts);
    checkVirtualBase(facts); // stage 7
    return facts;
}

void bringUp(const BootFacts& facts) {
    directMapAndFrameSource(facts);                  // stage 8
    mmstart::physicalFrames(facts);                  // stage 9
    mmstart::bootstrapHeap();                        // stage 10
    mmstart::kernelAddressSpace();                   // stage 11
    vornBsdCompatInit(mp::reportedCpuCount());       // stage 12
    modmeta::report();                               // stage 13
    descriptorTables();                              // stage 14
    exc::init();                                     // stage 15
    lapic::startStage(vmm::kernelSpace().pml4_phys); // stage 16
    gate::startStage();                              // stage 17
    sched::init();                                   // stage 18
    dispatch::selfTestStage();                       // stage 18a
    timer::startStage();                             // stage 18b
    x86::sti();                                      // stage 19
    finishStartUp(facts);
}

void finishStartUp(const BootFacts& facts) {
    startProcessors(); // stage 20
    runHook(hooks.after_start_up);
    startInitrd(facts); // stage 21
}

void startInitrd(const BootFacts& facts) {
    if (facts.modules.empty()) {
        klog::print(msg::INITRD_MISSING);
        return;
    }
    const bootfacts::Module& module = facts.modules[0];
    klog::print("[orik] initrd: {} {} bytes, {} module(s)\r\n", module.name, module.size,
                facts.modules.size());
    if (module.addr == 0)
        klog::panic(msg::PANIC_INITRD_ADDRESS);
    const Text archive(reinterpret_cast<const char*>(module.addr), module.size);
    if (!ustar::isUstar(archive))
        klog::panic(msg::PANIC_INITRD_NOT_USTAR);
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
    runHook(hooks.at_ramdisk, archive);
    const Result<proc::Loaded> loaded = proc::spawnProgram(FIRST_SERVICE);
    if (!loaded.ok())
        klog::panic(errorName(loaded.error()));
    const proc::Loaded& first = loaded.value();
    klog::print(msg::PROC_LOADED, first.pid, first.entry, first.image.size(), first.image.segments);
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
