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
using failure_sweep::REST;
using failure_sweep::Run;
using failure_sweep::Step;

// The machine of the latest boot, kept until the next one so that the
// expected texts can name its handles (fake_fw::Firmware::current).
std::unique_ptr<Machine> last_machine;

const fake_fw::Firmware& current() { return *fake_fw::Firmware::current; }

std::vector<uint8_t> firmwareMemory(const fake_fw::Firmware& fw) {
    std::vector<uint8_t> bytes;
    for (const fake_fw::Arena* a : {&fw.arena(), &fw.lowMemory()})
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(a->base),
                     reinterpret_cast<const uint8_t*>(a->base + a->size));
    return bytes;
}

Run bootOnce(const failure_sweep::Script& script) {
    last_machine.reset();
    last_machine = std::make_unique<Machine>();
    fake_fw::Firmware& fw = last_machine->fw;
    script(fw);
    const Outcome out = boot(fw);
    Run r;
    r.serial = out.serial;
    r.calls = fw.calls;
    r.serial_at_call = fw.serial_at_call;
    if (out.halted && !fake::hw().interrupts_enabled) {
        r.end = Run::End::stop;
    } else if (out.entered) {
        r.end = Run::End::kernel;
        r.memory = firmwareMemory(fw);
        r.entry = "root=" + hex(out.jump.root) + " entry=" + hex(out.jump.entry) +
                  " arg=" + hex(out.jump.arg);
    } else {
        r.what_else = out.trapped  ? "an internal check failed"
                      : out.halted ? "halted with interrupts on"
                                   : "the boot returned";
    }
    return r;
}

std::string fatal(const char* text) { return std::string("[initvorn] 装载失败：") + text + "\r\n"; }

failure_sweep::Expect stop(const char* text) {
    return failure_sweep::stopWith([text](efi::Status) { return fatal(text); });
}

// A failed protocol lookup names the handle, unless the handle simply lacks
// the protocol.
std::string lookupLine(efi::Status status, efi::Handle handle) {
    if (status == efi::UNSUPPORTED)
        return "";
    return "[initvorn] 取协议失败（Unexpected）句柄=" + hex(reinterpret_cast<uint64_t>(handle)) +
           "\r\n";
}

// A protocol the loader cannot do without.
failure_sweep::Expect protocolStop(efi::Handle fake_fw::Firmware::*handle, const char* text) {
    return failure_sweep::stopWith(
        [handle, text](efi::Status s) { return lookupLine(s, current().*handle) + fatal(text); });
}

// Reading one file whole: open, size, buffer, read, close.
std::vector<Step> fileSteps(const char* path) {
    return {
        {"Open", 1, failure_sweep::stopWith([path](efi::Status) {
             return std::string("[initvorn] 打不开：") + path + "\r\n";
         })},
        {"GetInfo", 1, stop("取文件信息失败")},
        {"AllocatePool", 1, stop("分配文件缓冲失败")},
        {"Read", 1, stop("读文件失败")},
        // The file was read; a handle the firmware fails to close changes nothing.
        {"Close", 1, failure_sweep::tolerated(0)},
    };
}

// The boots a tolerated failure must equal: the machine as it is, and the
// machine without a display.
constexpr size_t AS_IS = 0;
constexpr size_t NO_DISPLAY = 1;

TEST(FailureSweep, EveryFirmwareFailureEndsInItsStopOrIsToleratedAsDesigned) {
    std::vector<Step> steps = {
        {"OpenProtocol", 1, protocolStop(&fake_fw::Firmware::image, "取已装载映像协议失败")},
        {"OpenProtocol", 1, protocolStop(&fake_fw::Firmware::device, "取文件系统协议失败")},
        {"OpenVolume", 1, stop("打开引导卷失败")},
    };
    for (const char* path : {KERNEL, INITRD})
        for (const Step& s : fileSteps(path))
            steps.push_back(s);
    const std::vector<Step> rest = {
        {"AllocatePages", 1, stop("内核落点分配失败")},
        {"AllocatePages", 1, stop("交接结构分配失败")},
        {"GetMemoryMap", 1, stop("取内存图信息失败")},
        {"AllocatePool", 1, stop("分配内存图缓冲失败")},
        {"GetMemoryMap", 1, stop("取内存图内容失败")},
        // No display to be found: the boot goes on without a framebuffer.
        {"LocateHandle", 1, failure_sweep::tolerated(NO_DISPLAY)},
        {"OpenProtocol", 1,
         failure_sweep::tolerated(
             NO_DISPLAY, [](efi::Status s) { return lookupLine(s, current().gop_handle); })},
        {"AllocatePages", 1, stop("页表根分配失败")},
        // Table pages for RAM, identity and direct map; the line names the
        // range whose mapping ran out.
        {"AllocatePages", REST,
         failure_sweep::stopMatching(
             R"(\[initvorn\] (恒等映射失败 base=0x[0-9a-f]+ len=0x[0-9a-f]+ 类型=[0-9]+ 表耗尽=1|)"
             R"(HHDM 映射失败 base=0x[0-9a-f]+ len=0x[0-9a-f]+)\r\n)"
             R"(\[initvorn\] 装载失败：内存区映射失败\r\n)")},
        // The kernel at the top of the address space: a PDPT, a PD and a PT
        // of its own.
        {"AllocatePages", 3, stop("内核映像映射失败")},
        // The 3 MiB display at 2 GiB in the direct map: a PD and two PTs.
        {"AllocatePages", 3, stop("帧缓冲映射失败")},
        {"GetMemoryMap", 1, stop("取内存图内容失败（第二轮）")},
        // A stale key: the map is read again and the exit retried.
        {"ExitBootServices", 1, failure_sweep::tolerated(AS_IS)},
    };
    steps.insert(steps.end(), rest.begin(), rest.end());

    const failure_sweep::Counts counts = failure_sweep::sweep(
        bootOnce,
        {[](fake_fw::Firmware&) {}, [](fake_fw::Firmware& fw) { fw.gop_handles.clear(); }}, steps);
    last_machine.reset();
    std::printf("initvorn: %llu runs with a failing call, %llu with the memory running out\n",
                static_cast<unsigned long long>(counts.calls),
                static_cast<unsigned long long>(counts.allocations));
    EXPECT_GT(counts.calls, 0u);
    EXPECT_GT(counts.allocations, 0u);
}

} // namespace
