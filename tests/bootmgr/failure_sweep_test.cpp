// vornboot against every firmware failure it can meet, one at a time
// (tests/support/failure_sweep.hpp), on both its routes: starting the kernel
// (with a configuration file and a second processor, so every stage runs)
// and chain-loading a program. Each run ends in the stop line of its step,
// or, where the boot manager tolerates the failure, where a boot without that
// trouble ends, leaving the very same memory behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/bootmgr/bootmgr_machine.hpp"
#include "tests/support/failure_sweep.hpp"

namespace {

using namespace bootmgr_machine;
using failure_sweep::append;
using failure_sweep::REST;
using failure_sweep::Run;
using failure_sweep::Step;

constexpr const char* CHAINED = "\\boot\\initvorn.efi";
constexpr uint64_t LOW_PAGES = 8;

enum class Route { kernel, chain };

// The machine of the latest boot, kept until the next one so that the
// expected texts can name its handles (fake_fw::Firmware::current).
std::unique_ptr<Machine> last_machine;

std::unique_ptr<Machine> machineFor(Route route) {
    if (route == Route::chain) {
        auto m = std::make_unique<Machine>();
        m->config(std::string("chain=") + CHAINED + "\n");
        m->fw.files[CHAINED].bytes = {'M', 'Z', 1, 2, 3};
        m->fw.started_program_returns = false;
        return m;
    }
    auto m = std::make_unique<Machine>(LOW_PAGES);
    m->config("revision=6\nmodule=yes\n");
    m->processors({0, 1});
    return m;
}

failure_sweep::Boot bootOn(Route route) {
    return [route](const failure_sweep::Script& script) {
        last_machine.reset();
        last_machine = machineFor(route);
        Machine& m = *last_machine;
        script(m.fw);
        const Outcome out = boot(m);
        Run r = failure_sweep::runOf(
            m.fw, out.serial,
            {out.halted, out.trapped, out.plan.has_value() || out.chain_started != nullptr});
        if (r.end != Run::End::kernel)
            return r;
        if (out.plan) {
            const handover::Plan& p = *out.plan;
            r.entry = "kernel entry=" + hexfmt::hexShort(p.entry) +
                      " root=" + hexfmt::hexShort(p.final_root) +
                      " stack=" + hexfmt::hexShort(p.stack_top);
        } else {
            r.entry = "chained program, device " +
                      hexfmt::hexShort(reinterpret_cast<uint64_t>(m.fw.started_device) -
                                       reinterpret_cast<uint64_t>(&m.fw));
        }
        return r;
    };
}

// The boots a tolerated failure must equal.
constexpr size_t AS_IS = 0;
constexpr size_t NO_CONFIG = 1;
constexpr size_t NO_DISPLAY = 2;

const failure_sweep::Stops s{"[vornboot]"};

// Up to the boot volume, and the configuration file: absent, the boot goes
// on as without one; there but unreadable, it stops.
std::vector<Step> openingSteps() {
    std::vector<Step> steps = s.openingVolume();
    append(steps, s.readingFile(failure_sweep::onStatus(efi::NOT_FOUND,
                                                        failure_sweep::tolerated(NO_CONFIG),
                                                        s.cannotOpen(CONFIG)),
                                AS_IS));
    return steps;
}

std::vector<Step> kernelSteps() {
    std::vector<Step> steps = openingSteps();
    append(steps, s.readingFile(KERNEL, AS_IS));
    steps.push_back({"AllocatePages", 1, s.stop("内核落点分配失败")});
    append(steps, s.readingFile(INITRD, AS_IS));
    append(steps, {
                      {"AllocatePages", 1, s.stop("模块内存分配失败")},
                  });
    append(steps, s.readingMapFindingDisplay(NO_DISPLAY));
    append(steps, {
                      {"AllocatePages", 1, s.stop("页表根分配失败")},
                      // The direct map of RAM; the line names the range that ran out.
                      {"AllocatePages", REST,
                       failure_sweep::stopMatching(R"(\[vornboot\] HHDM 映射失败 base=0x[0-9a-f]+ )"
                                                   R"(len=0x[0-9a-f]+\r\n)"
                                                   R"(\[vornboot\] 装载失败：内存区映射失败\r\n)")},
                      // The kernel at the top of the address space: a PDPT, a PD, a PT.
                      {"AllocatePages", 3, s.stop("内核映像映射失败")},
                      // The ACPI tables' page at 768 MiB: a PT of its own.
                      {"AllocatePages", 1, s.stop("固件表映射失败")},
                      // The 3 MiB display at 2 GiB: a PD and two PTs.
                      {"AllocatePages", 3, s.stop("帧缓冲映射失败")},
                      {"AllocatePages", 1, s.stop("应答区分配失败")},
                      {"AllocatePages", 1, s.stop("栈分配失败")},
                      {"AllocatePages", 1, s.stop("切换页分配失败")},
                      {"AllocatePages", 1, s.stop("页表根分配失败")},
                      // The switch page in the temporary tables' empty lower half.
                      {"AllocatePages", 3, s.stop("切换页映射失败")},
                      {"AllocatePages", 1, s.stop("处理器栈分配失败")},
                      {"AllocatePages", 1, s.stop("处理器启动页分配失败")},
                      // The start page below 1 MiB, in the first GiB, which the
                      // switch page (in the second) left without tables.
                      {"AllocatePages", 2, s.stop("处理器启动页映射失败")},
                      {"GetMemoryMap", 1, s.stop("取内存图内容失败（第二轮）")},
                      // A stale key: the map is read again and the exit retried.
                      {"ExitBootServices", 1, failure_sweep::tolerated(AS_IS)},
                  });
    return steps;
}

std::vector<Step> chainSteps() {
    std::vector<Step> steps = openingSteps();
    append(steps, s.readingFile(CHAINED, AS_IS));
    append(
        steps,
        {
            {"LoadImage", 1, s.stop("装载链式程序失败")},
            {"OpenProtocol", 1, s.protocolStop(&fake_fw::Firmware::image, "取已装载映像协议失败")},
            {"OpenProtocol", 1, s.protocolStop(&fake_fw::Firmware::child, "取已装载映像协议失败")},
            // The program could not start, or it came back.
            {"StartImage", 1, s.stop("链式程序返回了")},
        });
    return steps;
}

void report(const char* what, const failure_sweep::Counts& counts) {
    std::printf("vornboot (%s): %llu runs with a failing call, %llu with the memory running out\n",
                what, static_cast<unsigned long long>(counts.calls),
                static_cast<unsigned long long>(counts.allocations));
    EXPECT_GT(counts.calls, 0u) << what;
}

void withoutConfig(fake_fw::Firmware& fw) { fw.files.erase(CONFIG); }

TEST(FailureSweep, EveryFirmwareFailureOnTheWayToTheKernelEndsAsDesigned) {
    const auto counts =
        failure_sweep::sweep(bootOn(Route::kernel),
                             {[](fake_fw::Firmware&) {}, withoutConfig,
                              [](fake_fw::Firmware& fw) { fw.gop_handles.clear(); }},
                             kernelSteps());
    last_machine.reset();
    report("kernel", counts);
    EXPECT_GT(counts.allocations, 0u);
}

TEST(FailureSweep, EveryFirmwareFailureOnTheWayToAChainedProgramEndsAsDesigned) {
    const auto counts = failure_sweep::sweep(
        bootOn(Route::chain), {[](fake_fw::Firmware&) {}, withoutConfig}, chainSteps());
    last_machine.reset();
    report("chain", counts);
}

} // namespace
