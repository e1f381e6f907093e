// initvorn against every firmware failure it can meet, one at a time
// (tests/support/failure_sweep.hpp): each ends in the stop line of its step,
// or, where the loader tolerates it, in the kernel with exactly the record,
// tables and memory a boot without that trouble leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/loader/loader_machine.hpp"
#include "tests/support/failure_sweep.hpp"

namespace {

using namespace loader_machine;
using failure_sweep::append;
using failure_sweep::REST;
using failure_sweep::Run;
using failure_sweep::Step;

// The machine of the latest boot, kept until the next one so that the
// expected texts can name its handles (fake_fw::Firmware::current).
std::unique_ptr<Machine> last_machine;

Run bootOnce(const failure_sweep::Script& script) {
    last_machine.reset();
    last_machine = std::make_unique<Machine>();
    fake_fw::Firmware& fw = last_machine->fw;
    script(fw);
    const Outcome out = boot(fw);
    Run r = failure_sweep::runOf(fw, out.serial, {out.halted, out.trapped, out.entered});
    if (r.end == Run::End::kernel)
        r.entry = "root=" + hexShort(out.jump.root) + " entry=" + hexShort(out.jump.entry) +
                  " arg=" + hexShort(out.jump.arg);
    return r;
}

// The boots a tolerated failure must equal: the machine as it is, and the
// machine without a display.
constexpr size_t AS_IS = 0;
constexpr size_t NO_DISPLAY = 1;

std::vector<Step> loaderSteps() {
    const failure_sweep::Stops s{"[initvorn]"};
    std::vector<Step> steps = s.openingVolume();
    for (const char* path : {KERNEL, INITRD})
        append(steps, s.readingFile(path, AS_IS));
    append(steps, {
                      {"AllocatePages", 1, s.stop("内核落点分配失败")},
                      {"AllocatePages", 1, s.stop("交接结构分配失败")},
                  });
    append(steps, s.readingMapFindingDisplay(NO_DISPLAY));
    append(
        steps,
        {
            {"AllocatePages", 1, s.stop("页表根分配失败")},
            // Table pages for RAM, identity and direct map; the line names the
            // range whose mapping ran out.
            {"AllocatePages", REST,
             failure_sweep::stopMatching(
                 R"(\[initvorn\] (恒等映射失败 base=0x[0-9a-f]+ len=0x[0-9a-f]+ 类型=[0-9]+ 表耗尽=1|)"
                 R"(HHDM 映射失败 base=0x[0-9a-f]+ len=0x[0-9a-f]+)\r\n)"
                 R"(\[initvorn\] 装载失败：内存区映射失败\r\n)")},
            // The kernel at the top of the address space: a PDPT, a PD and a PT
            // of its own.
            {"AllocatePages", 3, s.stop("内核映像映射失败")},
            // The 3 MiB display at 2 GiB in the direct map: a PD and two PTs.
            {"AllocatePages", 3, s.stop("帧缓冲映射失败")},
            {"GetMemoryMap", 1, s.stop("取内存图内容失败（第二轮）")},
            // A stale key: the map is read again and the exit retried.
            {"ExitBootServices", 1, failure_sweep::tolerated(AS_IS)},
        });
    return steps;
}

TEST(FailureSweep, EveryFirmwareFailureEndsInItsStopOrIsToleratedAsDesigned) {
    const failure_sweep::Counts counts = failure_sweep::sweep(
        bootOnce,
        {[](fake_fw::Firmware&) {}, [](fake_fw::Firmware& fw) { fw.gop_handles.clear(); }},
        loaderSteps());
    last_machine.reset();
    std::printf("initvorn: %llu runs with a failing call, %llu with the memory running out\n",
                static_cast<unsigned long long>(counts.calls),
                static_cast<unsigned long long>(counts.allocations));
    EXPECT_GT(counts.calls, 0u);
    EXPECT_GT(counts.allocations, 0u);
}

} // namespace
