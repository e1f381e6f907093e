// A loader record for the start-up sequence's tests: what initvorn hands a
// kernel it placed at 0x7e00000 in about 112 MiB of RAM, with one module;
// and runs of the stage table's rows, named as the table names them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "boot/handoff/loader_abi.hpp"
#include "start_stages.hpp"

namespace kelttest {

// The rows of kelt::STAGES from `first` through `last`.
inline std::span<const kelt::Stage> stages(const std::string& first, const std::string& last) {
    const std::span<const kelt::Stage> all(kelt::STAGES);
    auto at = [&](const std::string& name) {
        for (size_t i = 0; i < all.size(); ++i)
            if (std::string(all[i].name.ptr, all[i].name.len) == name)
                return i;
        throw std::invalid_argument("no stage named " + name);
    };
    const size_t from = at(first);
    return all.subspan(from, at(last) + 1 - from);
}

// The start-up's stages as kmain runs them, from the serial log through the
// check of the virtual base: the boot facts they collected.
inline bootfacts::BootFacts reportBoot(uint64_t loader_arg) {
    kelt::StartUp s;
    s.loader_arg = loader_arg;
    kelt::runStages(stages("Serial log", "Virtual-base check"), s);
    return s.facts;
}

// Its last stages, once interrupts are on: the other processors and the
// ramdisk, with `facts` as collected.
inline void finishStartUp(const bootfacts::BootFacts& facts) {
    kelt::StartUp s;
    s.facts = facts;
    kelt::runStages(stages("Other processors", "Initial ramdisk and first program"), s);
}

struct Record {
    std::unique_ptr<loader_abi::Handoff> h = std::make_unique<loader_abi::Handoff>();

    Record() {
        using loader_abi::MemoryKind;
        loader_abi::initDefault(h.get());
        h->hhdm_offset = 0xffff800000000000ull;
        h->kernel_phys_base = 0x7e00000;
        h->kernel_virt_base = 0xffffffff80000000ull;
        h->rsdp = 0x7f77014;
        std::memcpy(h->loader_name, "initvorn", 8);
        std::memcpy(h->loader_version, "1.0.0", 5);
        region(0x1000, 0x9f000, MemoryKind::usable);
        region(0x100000, 0x7000000 + 8191, MemoryKind::usable);
        region(0x7e00000, 0x6c000, MemoryKind::kernel_image);
        region(0x7f00000, 0x10000, MemoryKind::reserved);
        h->module_count = 1;
        h->modules[0].addr = 0xffff800007010018ull;
        h->modules[0].size = 4096;
        h->cpu_count = 1;
        h->cpus[0] = {0, loader_abi::FLAG_BSP};
    }

    void region(uint64_t base, uint64_t len, loader_abi::MemoryKind kind) {
        h->regions[h->region_count++] = {base, len, kind, 0};
    }

    uint64_t arg() const { return reinterpret_cast<uint64_t>(h.get()); }
};

} // namespace kelttest
