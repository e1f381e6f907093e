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
#include "start_stages.hpp"
#include "version.hpp"

namespace kelt {

// The product kernel's: no hooks. A test kernel's hook area defines the
// record it links instead.
[[gnu::weak]] Hooks hooks = {};

using bootfacts::BootFacts;
using bootfacts::MemoryKind;

namespace {

// A null hook is skipped, so with the default empty record none of the calls below does anything.
template <typename Fn, typename... Args>
void runHook(Fn* hook, const Args&... args) {
    if (hook != nullptr)
        hook(args...);
}

void runHookAfter(HookPoint point, const StartUp& s) {
    switch (point) {
    case HookPoint::none:
        return;
    case HookPoint::after_first_line:
        return runHook(hooks.after_first_line);
    case HookPoint::after_boot_facts:
        return runHook(hooks.after_boot_facts, s.facts);
    case HookPoint::before_frames:
        return runHook(hooks.before_frames);
    case HookPoint::after_frames:
        return runHook(hooks.after_frames);
    case HookPoint::after_start_up:
        return runHook(hooks.after_start_up);
    }
}

// There are three outcomes for the loader's record: an error panics, a present value is used, and
// a success without a value falls through to handoff::collect.
BootFacts collectBootFacts(uint64_t loader_arg) {
    const auto from_loader = handoff::collectFromLoader(loader_arg);
    if (!from_loader.ok())
        klog::panic(errorName(from_loader.error()));
    if (from_loader.value())
        return *from_loader.value();
    // There is no further source after this one, so its failure is fatal.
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
    const ColourMasks& m = fb.masks;
    const uint32_t channel_bits = fb.isTenBit() ? 10 : 8;
    // Each mask is printed as size/shift: r=8/16 means a red channel 8 bits wide starting at bit
    // 16.
    klog::print("[orik] fb: {}x{} pitch={} bpp={} {}bit/channel masks r={}/{} g={}/{} b={}/{}\r\n",
                fb.width, fb.height, fb.pitch, fb.bpp, channel_bits, m.red_mask_size,
                m.red_mask_shift, m.green_mask_size, m.green_mask_shift, m.blue_mask_size,
                m.blue_mask_shift);
}

// One stage's function. A call of its own, so that each stage's run is one
// run of one call site, which is how ./vorn profile tells the stages apart.
[[gnu::noinline]] void runStage(const Stage& stage, StartUp& s) { stage.run(s); }

} // namespace

void runStages(std::span<const Stage> stages, StartUp& s) {
    for (const Stage& stage : stages) {
        if (stage.run != nullptr)
            runStage(stage, s);
        if (!stage.line.text.empty())
            klog::print(stage.line);
        runHookAfter(stage.hook, s);
    }
}

void reportBootFacts(const BootFacts& facts) {
    klog::print("[orik] loader: {} {}\r\n", facts.bootloader_name, facts.bootloader_version);
    // The units differ along this line: memmap and modules count list entries, while usable and
    // kernel_img are sums in pages.
    klog::print("[orik] hhdm={x} memmap={} usable={} pages kernel_img={} modules={}\r\n",
                facts.hhdm_offset, facts.memmap.size(), facts.pagesOf(MemoryKind::usable),
                facts.pagesOf(MemoryKind::kernel_image), facts.modules.size());
    klog::print("[orik] kernel phys={x} virt={x} rsdp={x}\r\n", facts.kernel_phys_base,
                facts.kernel_virt_base, facts.rsdp);

    reportFramebuffer(facts);
}

// The stages' functions, in the order of the stage table (stages.tsv), which
// gives each its name, the fixed line printed after it and the hook after
// it; kmain runs the table.

void startLog(StartUp&) {
    runHook(hooks.at_entry);
    klog::init();
}

void printBanner(StartUp&) { klog::print(msg::KERNEL_BANNER, version::KNRL_VER, version::EDITION); }

void printLoaderArg(StartUp& s) { klog::print("[orik] boot: loader_arg={x}\r\n", s.loader_arg); }

// The boot facts, from the loader's record or the boot manager's answers;
// the screen console starts as soon as they describe the framebuffer.
void takeBootFacts(StartUp& s) {
    s.facts = collectBootFacts(s.loader_arg);
    console::start(s.facts.framebuffer);
}

void reportFacts(StartUp& s) { reportBootFacts(s.facts); }

void checkVirtualBase(StartUp& s) {
    if (s.facts.kernel_virt_base == KERNEL_VIRT_BASE)
        return;
    klog::print("[orik] kernel virt base={x} != expected={x}\r\n", s.facts.kernel_virt_base,
                KERNEL_VIRT_BASE);
    klog::panic(msg::PANIC_FACTS_BASE);
}

// First the processor state the kernel's page-table entries rely on, before
// the first one is written: no-execute entries need EFER.NXE.
void startDirectMap(StartUp& s) {
    paging::setNoExecute(nx::enable());
    mmstart::directMapAndFrameSource(s.facts);
}

void startFrames(StartUp& s) { mmstart::physicalFrames(s.facts); }

void startHeap(StartUp&) { mmstart::bootstrapHeap(); }

void startKernelSpace(StartUp&) { mmstart::kernelAddressSpace(); }

void startBsdBridge(StartUp&) { vornBsdCompatInit(mp::reportedCpuCount()); }

void reportLinkerSets(StartUp&) { modmeta::report(); }

void loadDescriptorTables(StartUp&) {
    cpu::initBsp();
    cpu::reportBsp();
}

void startExceptions(StartUp&) { exc::init(); }

void startLocalApic(StartUp&) { lapic::startStage(vmm::kernelSpace().pml4_phys); }

void armSyscallGate(StartUp&) { gate::startStage(); }

void startScheduler(StartUp&) { sched::init(); }

void testDispatcher(StartUp&) { dispatch::selfTestStage(); }

void startTimer(StartUp&) { timer::startStage(); }

void enableInterrupts(StartUp&) { x86::sti(); }

void startProcessors(StartUp&) {
    runHook(hooks.before_processors);
    const uint64_t online = mp::start();
    runHook(hooks.after_processors);
    klog::print(msg::SMP_ONLINE, online, mp::bspLapicId());
}

void startRamdisk(StartUp& s) { startInitrd(s.facts); }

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

// Each round clears leftover screen content, serves the monitor and then halts until an interrupt
// starts the next round.
void idle() {
    for (;;) {
        // Idle time clears what the screen showed before the console, a
        // pixel line at a time with interrupts off; a task that becomes ready
        // meanwhile runs at the same tick as it would have after a halt.
        bool more = true;
        // The body runs at least once, so its closing sti leaves interrupts enabled even when
        // nothing needed clearing. Halting with them disabled would keep the timer tick from
        // waking the processor.
        while (more) {
            x86::cli();
            more = console::clearSome();
            // Enabling interrupts after each step lets a pending tick in between steps, so it
            // waits for one clearSome call at most and not for the whole screen.
            x86::sti();
        }
        // What was typed since the last tick (the tick collects it).
        monitor::serve();
        x86::hlt();
    }
}

} // namespace kelt

extern "C" void kmain(uint64_t loader_arg) {
    kelt::StartUp s;
    s.loader_arg = loader_arg;
    kelt::runStages(kelt::STAGES, s);
    monitor::attach(s.facts, s.loader_arg);
    kelt::idle();
}
