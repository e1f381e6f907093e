// The commands about the machine and the kernel as a whole: info, cpus,
// uptime, syscalls, echo and reboot.
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/reset.hpp"
#include "hal/smp/mp.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"
#include "kernel/orik/kelt/syscall/dispatch.hpp"
#include "messages.hpp"
#include "version.hpp"

namespace cmds {

using bootfacts::MemoryKind;

namespace {

// Stays default-constructed until setBoot fills it; the reports behind info read it from here.
bootfacts::BootFacts boot_facts;
uint64_t boot_loader_arg = 0;

// blanks hands out prefixes of this text, so its length is the widest padding any column can get.
constexpr Text SPACES = "                    ";

// The longest name, "bootloader_reclaim", has 18 characters and exactly fills the name column of
// reportMemoryMap. A longer one would make `18 - name.len` wrap around, and blanks would then give
// its full width.
constexpr Text kindName(MemoryKind k) {
    switch (k) {
    case MemoryKind::usable:
        return "usable";
    case MemoryKind::bootloader_reclaim:
        return "bootloader_reclaim";
    case MemoryKind::acpi_reclaim:
        return "acpi_reclaim";
    case MemoryKind::acpi_nvs:
        return "acpi_nvs";
    case MemoryKind::mmio:
        return "mmio";
    case MemoryKind::reserved:
        return "reserved";
    case MemoryKind::bad:
        return "bad";
    case MemoryKind::kernel_image:
        return "kernel_image";
    case MemoryKind::reserved_mapped:
        return "reserved_mapped";
    }
    // Reached when the value matches no enumerator, which a cast from a plain integer can produce.
    return "unknown";
}

void reportRoute() {
    // Zero means that no handoff record was passed, so it selects the Limine wording.
    if (boot_loader_arg != 0)
        klog::print("boot: {} {}, through its handoff record at {x}\r\n",
                    boot_facts.bootloader_name, boot_facts.bootloader_version, boot_loader_arg);
    else
        klog::print("boot: {} {}, through the Limine boot protocol\r\n", boot_facts.bootloader_name,
                    boot_facts.bootloader_version);
}

// One line per region kind the map holds: regions and whole pages.
void reportMemoryMap() {
    klog::print("memory map: {} regions\r\n", boot_facts.memmap.size());
    // Rescans the whole map once per kind, so the lines come out in order of kind value, not of
    // address. The bound is inclusive.
    for (uint32_t k = 0; k <= loader_abi::MEMORY_KIND_MAX; ++k) {
        const auto kind = static_cast<MemoryKind>(k);
        uint64_t regions = 0;
        for (const bootfacts::MemoryRegion& r : boot_facts.memmap)
            regions += r.kind == kind ? 1 : 0;
        if (regions == 0)
            continue;
        const uint64_t pages = boot_facts.pagesOf(kind);
        const Text name = kindName(kind);
        // The blank after "region" keeps the page column aligned with "regions". The product is
        // taken before the shift, and the size rounds down: 300 pages of 4 KiB are 1228800 bytes,
        // shown as 1 MiB.
        klog::print("  {}{}{}{} {} {}{} pages ({} MiB)\r\n", name, blanks(18 - name.len),
                    padFor(regions, 4), regions, regions == 1 ? Text("region ") : Text("regions"),
                    padFor(pages, 9), pages, pages * PAGE_SIZE >> 20);
    }
}

void reportFramebuffer() {
    if (!boot_facts.framebuffer) {
        klog::print("framebuffer: none\r\n");
        return;
    }
    const bootfacts::Framebuffer& fb = *boot_facts.framebuffer;
    klog::print("framebuffer: {}x{} pitch={} bpp={} at {x}\r\n", fb.width, fb.height, fb.pitch,
                fb.bpp, fb.addr);
}

} // namespace

void setBoot(const bootfacts::BootFacts& facts, uint64_t loader_arg) {
    boot_facts = facts;
    boot_loader_arg = loader_arg;
}

// The result is a view into SPACES, so it needs no buffer and stays valid; a larger `n` is cut to
// what SPACES holds.
Text blanks(uint64_t n) { return Text(SPACES.ptr, n < SPACES.len ? n : SPACES.len); }

// Blanks that right-align `value` in `width` columns. For 42 in 4 columns the loop counts 2 digits
// and 2 blanks result; 0 counts as one digit. A value too wide gets none and pushes the rest of
// its line along.
Text padFor(uint64_t value, uint64_t width) {
    uint64_t digits = 1;
    for (uint64_t v = value; v >= 10; v /= 10)
        ++digits;
    return blanks(digits >= width ? 0 : width - digits);
}

bool info(const cmdparse::Args&) {
    klog::print("orik {} (edition {})\r\n", version::KNRL_VER, version::EDITION);
    reportRoute();
    reportMemoryMap();
    klog::print("processors: {} online\r\n", mp::onlineCount());
    reportFramebuffer();
    return true;
}

bool cpus(const cmdparse::Args&) {
    klog::print("{} online\r\n", mp::onlineCount());
    for (uint32_t slot = 0; slot < cpuvars::MAX_CPUS; ++slot) {
        // An empty slot is skipped, not taken as the end, so gaps between processors do no harm.
        const std::optional<uint32_t> id = mp::lapicIdOf(slot);
        if (!id)
            continue;
        klog::print("  cpu {}  lapic id {}{}\r\n", slot, *id,
                    slot == 0 ? Text("  (bootstrap, runs the kernel)") : Text("  (halted)"));
    }
    return true;
}

bool uptime(const cmdparse::Args&) {
    // A tick is 10 ms: a hundredth of a second.
    const uint64_t ticks = sched::tickCount();
    // 1205 ticks print as 12.05: the quotient is 12, the remainder 5, and the extra "0" keeps it
    // from reading as 12.5.
    const uint64_t hundredths = ticks % 100;
    klog::print("{} ticks, {}.{}{} s since the timer started\r\n", ticks, ticks / 100,
                hundredths < 10 ? Text("0") : Text(), hundredths);
    return true;
}

bool echo(const cmdparse::Args& args) {
    // The typed text goes in as an argument, not as the format, so braces in it are not taken as
    // placeholders.
    klog::print("{}\r\n", args.rest);
    return true;
}

bool reboot(const cmdparse::Args&) {
    // Printed first, since nothing runs after the reset; the function has no value to return and
    // relies on reset::machine not coming back.
    klog::print(msg::MONITOR_REBOOTING);
    reset::machine();
}

bool syscalls(const cmdparse::Args&) {
    // Read once: a number first recorded while the list prints is left for the next use of the
    // command.
    const uint64_t n = dispatch::unknownCount();
    if (n == 0) {
        klog::print("no unimplemented call has been made\r\n");
        return true;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const dispatch::UnknownCall c = dispatch::unknownCall(i);
        const Text times = c.calls == 1 ? Text("call") : Text("calls");
        if (const std::optional<Text> name = dispatch::callName(c.number))
            klog::print("  {}{} {}  {} ({})\r\n", padFor(c.calls, 8), c.calls, times, *name,
                        c.number);
        else
            klog::print("  {}{} {}  {x}\r\n", padFor(c.calls, 8), c.calls, times, c.number);
    }
    // A full table looks the same whether or not further numbers came, so the note also appears
    // when exactly REPORT_SLOTS were seen.
    if (n == dispatch::REPORT_SLOTS)
        klog::print("(only the first {} numbers are counted)\r\n", dispatch::REPORT_SLOTS);
    return true;
}

} // namespace cmds
