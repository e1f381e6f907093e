// Every firmware failure a boot program can meet, one at a time: a clean boot
// on the scripted firmware lists the calls it makes; then the boot runs again
// once per call with that call failing (with each status a firmware plausibly
// answers there), and once per allocation with the memory running out from
// that allocation on. Each run must end as the program's table of steps says
// for the call: in its stop line, or, where the program tolerates the failure,
// in the kernel with exactly what a reference boot leaves there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "efi/efi.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/fake_firmware.hpp"
#include "tests/support/hex.hpp"

namespace failure_sweep {

// The statuses a firmware plausibly answers when `call` fails.
inline std::vector<efi::Status> failuresOf(const std::string& call) {
    if (call == "AllocatePages" || call == "AllocatePool")
        return {efi::OUT_OF_RESOURCES};
    if (call == "ExitBootServices")
        return {efi::INVALID_PARAMETER}; // the map key went stale
    if (call == "OpenProtocol")
        return {efi::UNSUPPORTED, efi::DEVICE_ERROR}; // the handle lacks it, or it is broken
    if (call == "Open" || call == "LocateHandle")
        return {efi::NOT_FOUND, efi::DEVICE_ERROR};
    return {efi::DEVICE_ERROR};
}

// How one boot ended, and what it left behind.
struct Run {
    enum class End { stop, kernel, other };
    End end = End::other;
    std::string what_else; // End::other: what happened instead
    std::string serial;
    std::vector<std::string> calls;
    std::vector<size_t> serial_at_call;
    // End::kernel: the firmware's memory (the arena, then the pages below
    // 1 MiB) and the entry into the kernel in a printable form.
    std::vector<uint8_t> memory;
    std::string entry;
};

// The firmware's memory (the arena, then the pages below 1 MiB), as the
// programs left it.
inline std::vector<uint8_t> memoryOf(const fake_fw::Firmware& fw) {
    std::vector<uint8_t> bytes;
    for (const fake_fw::Arena* a : {&fw.arena(), &fw.lowMemory()})
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(a->base),
                     reinterpret_cast<const uint8_t*>(a->base + a->size));
    return bytes;
}

// How the boot on `fw` that printed `serial` ended: halted with interrupts
// off is a stop; `entered`, it handed over (the caller adds the entry).
struct Ending {
    bool halted;
    bool trapped;
    bool entered;
};
inline Run runOf(const fake_fw::Firmware& fw, const std::string& serial, Ending e) {
    Run r;
    r.serial = serial;
    r.calls = fw.calls;
    r.serial_at_call = fw.serial_at_call;
    if (e.halted && !fake::hw().interrupts_enabled) {
        r.end = Run::End::stop;
    } else if (e.entered) {
        r.end = Run::End::kernel;
        r.memory = memoryOf(fw);
    } else {
        r.what_else = e.trapped  ? "an internal check failed"
                      : e.halted ? "halted with interrupts on"
                                 : "the boot returned";
    }
    return r;
}

using Script = std::function<void(fake_fw::Firmware&)>;
// One boot of a fresh machine of the program's test, `script` applied to its
// firmware first.
using Boot = std::function<Run(const Script& script)>;

// What a run with one failing call must do.
struct Expect {
    bool tolerated = false; // it reaches the kernel
    // A stop: the text printed after what the clean boot had printed before
    // the call. Tolerated: the text added at that place to the reference
    // boot's output.
    std::string text;
    // A stop whose text varies (which range ran out of tables): a regular
    // expression the text must match, used instead of `text` when set.
    std::string pattern;
    size_t reference = 0; // tolerated: the reference boot the run must equal
};

// The expectation for a call failing with a given status.
using Rule = std::function<Expect(efi::Status)>;
using TextOf = std::function<std::string(efi::Status)>;

// `times` consecutive calls named `call`; REST: as many as the clean boot
// makes (one step of a table at most).
struct Step {
    const char* call;
    uint64_t times;
    Rule rule;
};
constexpr uint64_t REST = 0;

inline void append(std::vector<Step>& steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

inline Rule stopWith(TextOf text) {
    return [text](efi::Status s) { return Expect{false, text(s), {}, 0}; };
}
inline Rule stopMatching(std::string pattern) {
    return [pattern](efi::Status) { return Expect{false, {}, pattern, 0}; };
}
inline Rule tolerated(
    size_t reference, TextOf added = [](efi::Status) { return std::string(); }) {
    return [reference, added](efi::Status s) { return Expect{true, added(s), {}, reference}; };
}
// `when` for the status `status`, `otherwise` for every other.
inline Rule onStatus(efi::Status status, Rule when, Rule otherwise) {
    return [=](efi::Status s) { return s == status ? when(s) : otherwise(s); };
}

// The stop lines of the UEFI layer both programs share, in the words of the
// program whose lines begin with `tag`.
struct Stops {
    std::string tag;

    std::string fatal(const std::string& text) const { return tag + " 装载失败：" + text + "\r\n"; }
    Rule stop(const std::string& text) const {
        return stopWith([line = fatal(text)](efi::Status) { return line; });
    }
    Rule cannotOpen(const std::string& path) const {
        return stopWith([line = tag + " 打不开：" + path + "\r\n"](efi::Status) { return line; });
    }
    // A failed protocol lookup names the handle, unless the handle simply
    // lacks the protocol.
    std::string lookupLine(efi::Status status, efi::Handle handle) const {
        if (status == efi::UNSUPPORTED)
            return "";
        return tag + " 取协议失败（Unexpected）句柄=" +
               hexfmt::hexShort(reinterpret_cast<uint64_t>(handle)) + "\r\n";
    }
    // A protocol the program cannot do without, on the handle the firmware of
    // the latest boot (fake_fw::Firmware::current) keeps in `handle`.
    Rule protocolStop(efi::Handle fake_fw::Firmware::*handle, const std::string& text) const {
        return stopWith([*this, handle, text](efi::Status s) {
            return lookupLine(s, fake_fw::Firmware::current->*handle) + fatal(text);
        });
    }
    // Reading one file whole: open, size, buffer, read, close. A handle the
    // firmware fails to close once the file is read changes nothing: the
    // boot must equal reference `as_is`.
    std::vector<Step> readingFile(Rule open, size_t as_is) const {
        return {
            {"Open", 1, open},
            {"GetInfo", 1, stop("取文件信息失败")},
            {"AllocatePool", 1, stop("分配文件缓冲失败")},
            {"Read", 1, stop("读文件失败")},
            {"Close", 1, tolerated(as_is)},
        };
    }
    std::vector<Step> readingFile(const std::string& path, size_t as_is) const {
        return readingFile(cannotOpen(path), as_is);
    }
    // Up to the boot volume: the program's own image, the file system of
    // the device it came from, the volume.
    std::vector<Step> openingVolume() const {
        return {
            {"OpenProtocol", 1, protocolStop(&fake_fw::Firmware::image, "取已装载映像协议失败")},
            {"OpenProtocol", 1, protocolStop(&fake_fw::Firmware::device, "取文件系统协议失败")},
            {"OpenVolume", 1, stop("打开引导卷失败")},
        };
    }
    // The memory map's size, a buffer for it, the map; then the display:
    // none to be found, the boot goes on as reference `no_display` does,
    // without a framebuffer.
    std::vector<Step> readingMapFindingDisplay(size_t no_display) const {
        return {
            {"GetMemoryMap", 1, stop("取内存图信息失败")},
            {"AllocatePool", 1, stop("分配内存图缓冲失败")},
            {"GetMemoryMap", 1, stop("取内存图内容失败")},
            {"LocateHandle", 1, tolerated(no_display)},
            {"OpenProtocol", 1,
             tolerated(no_display,
                       [*this](efi::Status st) {
                           return lookupLine(st, fake_fw::Firmware::current->gop_handle);
                       })},
        };
    }
};

// Each clean call's expectation; empty (with a test failure) when the clean
// boot's calls do not follow the steps.
inline std::vector<Rule> expand(const std::vector<Step>& steps,
                                const std::vector<std::string>& calls) {
    uint64_t fixed = 0;
    for (const Step& s : steps)
        fixed += s.times;
    std::vector<Rule> out;
    for (const Step& s : steps) {
        uint64_t n =
            s.times != REST ? s.times : calls.size() - std::min<uint64_t>(fixed, calls.size());
        for (uint64_t i = 0; i < n; ++i) {
            if (out.size() == calls.size() || calls[out.size()] != s.call) {
                ADD_FAILURE() << "the clean boot's call " << out.size() + 1 << " is "
                              << (out.size() < calls.size() ? calls[out.size()] : "missing")
                              << ", the steps expect " << s.call;
                return {};
            }
            out.push_back(s.rule);
        }
    }
    if (out.size() != calls.size()) {
        ADD_FAILURE() << "the clean boot makes " << calls.size() << " calls, the steps "
                      << out.size();
        return {};
    }
    return out;
}

// Calls and allocations made to fail.
struct Counts {
    uint64_t calls = 0;
    uint64_t allocations = 0;
};

namespace detail {

inline void check(const Run& r, const Expect& e, size_t at, const Run& clean,
                  const std::vector<Run>& references, const std::string& what) {
    if (!e.tolerated) {
        EXPECT_EQ(r.end, Run::End::stop) << what << ": " << r.what_else << "\n" << r.serial;
        EXPECT_EQ(r.serial.substr(0, at), clean.serial.substr(0, at)) << what;
        const std::string tail = r.serial.size() > at ? r.serial.substr(at) : "";
        if (!e.pattern.empty())
            EXPECT_TRUE(std::regex_match(tail, std::regex(e.pattern))) << what << ":\n" << tail;
        else
            EXPECT_EQ(tail, e.text) << what;
        return;
    }
    const Run& ref = references.at(e.reference);
    EXPECT_EQ(r.end, Run::End::kernel) << what << ": " << r.what_else << "\n" << r.serial;
    EXPECT_EQ(r.serial, ref.serial.substr(0, at) + e.text + ref.serial.substr(at)) << what;
    EXPECT_EQ(r.entry, ref.entry) << what;
    if (r.memory != ref.memory) {
        size_t i = 0;
        while (i < r.memory.size() && i < ref.memory.size() && r.memory[i] == ref.memory[i])
            ++i;
        ADD_FAILURE() << what << ": the memory the kernel finds differs from the reference boot's "
                      << "at byte " << i << " of " << ref.memory.size();
    }
}

} // namespace detail

// Runs the sweep. references[0] is the clean machine's script (usually
// empty); the others are the machines whose boots tolerated failures must
// equal (a machine without a display, ...). Returns how many calls and
// allocations were made to fail.
inline Counts sweep(const Boot& boot, const std::vector<Script>& references,
                    const std::vector<Step>& steps) {
    Counts counts;
    std::vector<Run> refs;
    for (const Script& s : references) {
        refs.push_back(boot(s));
        EXPECT_EQ(refs.back().end, Run::End::kernel)
            << "reference boot " << refs.size() - 1 << ": " << refs.back().what_else << "\n"
            << refs.back().serial;
    }
    const Run& clean = refs.at(0);
    const std::vector<Rule> rules = expand(steps, clean.calls);
    if (rules.empty())
        return counts;

    for (size_t k = 1; k <= clean.calls.size(); ++k) {
        const std::string& call = clean.calls[k - 1];
        for (efi::Status status : failuresOf(call)) {
            const Run r = boot([&](fake_fw::Firmware& fw) {
                references[0](fw);
                fw.fail_call = k;
                fw.fail_status = status;
            });
            detail::check(r, rules[k - 1](status), clean.serial_at_call[k - 1], clean, refs,
                          "call " + std::to_string(k) + " (" + call + ") failing with " +
                              hexfmt::hexShort(status));
            ++counts.calls;
        }
    }

    uint64_t allocations = 0;
    for (size_t k = 1; k <= clean.calls.size(); ++k) {
        const std::string& call = clean.calls[k - 1];
        if (call != "AllocatePages" && call != "AllocatePool")
            continue;
        const int64_t budget = int64_t(allocations++);
        const Run r = boot([&](fake_fw::Firmware& fw) {
            references[0](fw);
            fw.allocation_budget = budget;
        });
        detail::check(r, rules[k - 1](efi::OUT_OF_RESOURCES), clean.serial_at_call[k - 1], clean,
                      refs,
                      "memory running out at allocation " + std::to_string(allocations) +
                          " (call " + std::to_string(k) + ", " + call + ")");
        ++counts.allocations;
    }
    return counts;
}

} // namespace failure_sweep
