#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "efi/alloc.hpp"
#include "hal/intr/lapic_regs.hpp"
#include "tests/bootmgr/bootmgr_machine.hpp"
#include "tests/support/page_walk.hpp"

namespace {

using namespace bootmgr_machine;

uint64_t word(const uint8_t* image, size_t index) {
    uint64_t w;
    std::memcpy(&w, image + DATA + index * 8, 8);
    return w;
}

// The response of the request at words[index], as a host pointer.
template <class T>
T* response(const Outcome& o, size_t index) {
    uint64_t v = word(o.image, index + 5);
    return v == 0 ? nullptr : reinterpret_cast<T*>(v - HHDM);
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

TEST(BootFlow, EntersTheKernelWithEveryRequestAnswered) {
    Machine m;
    Outcome o = boot(m);
    ASSERT_TRUE(o.plan) << o.serial;
    EXPECT_TRUE(contains(o.serial, "[vornboot] 请求 10 个（未知 0 个），基础修订 6\r\n"))
        << o.serial;
    EXPECT_TRUE(m.fw.exited);
    EXPECT_EQ(m.fw.exit_calls, 1u);

    // The tag confirms revision 6; every request has its answer.
    EXPECT_EQ(word(o.image, m.k.tag + 1), 6u);
    EXPECT_EQ(word(o.image, m.k.tag + 2), 0u);
    for (size_t at : {m.k.mp, m.k.hhdm, m.k.memmap, m.k.framebuffer, m.k.rsdp,
                      m.k.executable_address, m.k.bootloader_info, m.k.module, m.k.stack_size})
        EXPECT_NE(word(o.image, at + 5), 0u) << at;
    EXPECT_EQ(word(o.image, m.k.smbios + 5), 0u); // the firmware lists none

    auto* fbs = response<limine::FramebufferResponse>(o, m.k.framebuffer);
    auto* fb = reinterpret_cast<limine::Framebuffer*>(
        reinterpret_cast<uintptr_t>(*reinterpret_cast<limine::Framebuffer**>(
            reinterpret_cast<uintptr_t>(fbs->framebuffers) - HHDM)) -
        HHDM);
    EXPECT_EQ(fb->address, HHDM + 0x80000000);
    EXPECT_EQ(fb->pitch, 4096u);
    EXPECT_EQ(response<limine::RsdpResponse>(o, m.k.rsdp)->address,
              HHDM + reinterpret_cast<uintptr_t>(not_acpi));
    auto* exe = response<limine::ExecutableAddressResponse>(o, m.k.executable_address);
    EXPECT_EQ(exe->physical_base, reinterpret_cast<uintptr_t>(o.image));
    EXPECT_EQ(exe->virtual_base, KBASE);
    auto* mp = response<limine::MpResponse>(o, m.k.mp);
    EXPECT_EQ(mp->cpu_count, 1u);
    EXPECT_FALSE(fake_machine::record().installed);
    // The bootstrap processor's APIC made ready for the kernel: xAPIC here,
    // its register page where the fake's base register puts it, at 0.
    EXPECT_NE(fake::hw().msrs[lapic::MSR_APIC_BASE] & lapic::APIC_GLOBAL_ENABLE, 0u);
    EXPECT_EQ(fake::hw().mmio32[lapic::OFF_SPURIOUS], lapic::SPURIOUS_ENABLE);

    // The ramdisk module: its own whole pages, a copy of the file.
    auto* mods = response<limine::ModuleResponse>(o, m.k.module);
    ASSERT_EQ(mods->module_count, 1u);
    auto* file = reinterpret_cast<limine::File*>(
        reinterpret_cast<uintptr_t>(
            *reinterpret_cast<limine::File**>(reinterpret_cast<uintptr_t>(mods->modules) - HHDM)) -
        HHDM);
    EXPECT_EQ(file->address % 4096, 0u);
    EXPECT_EQ(file->size, 5000u);
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(file->address - HHDM + 4999), 0x5A);
}

TEST(BootFlow, MemoryMapCoversTheFinalReadingAndHidesTheBootManagersMemory) {
    Machine m;
    // The firmware refuses the first exit: the map changed under the manager.
    m.fw.exit_refusals = 1;
    m.fw.appearing_on_refusal = {{efi::ConventionalMemory, 0x400000, 8}};
    Outcome o = boot(m);
    ASSERT_TRUE(o.plan) << o.serial;
    EXPECT_EQ(m.fw.exit_calls, 2u);

    auto* map = response<limine::MemmapResponse>(o, m.k.memmap);
    auto** pointers =
        reinterpret_cast<limine::MemmapEntry**>(reinterpret_cast<uintptr_t>(map->entries) - HHDM);
    std::vector<limine::MemmapEntry> e;
    for (uint64_t i = 0; i < map->entry_count; ++i)
        e.push_back(*reinterpret_cast<limine::MemmapEntry*>(
            reinterpret_cast<uintptr_t>(pointers[i]) - HHDM));
    ASSERT_FALSE(e.empty());
    bool appeared = false, kernel = false;
    for (size_t i = 0; i < e.size(); ++i) {
        if (i > 0)
            EXPECT_LT(e[i - 1].base, e[i].base);
        if (e[i].base == 0x400000 && e[i].type == limine::MEMMAP_USABLE)
            appeared = true;
        if (e[i].base == reinterpret_cast<uintptr_t>(o.image) &&
            e[i].type == limine::MEMMAP_EXECUTABLE_AND_MODULES)
            kernel = true;
        if (e[i].type != limine::MEMMAP_USABLE)
            continue;
        for (uint64_t r = 0; r < alloc::ownRangeCount(); ++r) {
            const alloc::OwnRange& own = alloc::ownRange(r);
            EXPECT_FALSE(own.base < e[i].base + e[i].length && e[i].base < own.base + own.len)
                << "usable entry " << i << " covers boot-manager memory";
        }
    }
    EXPECT_TRUE(appeared);
    EXPECT_TRUE(kernel);
}

// With other processors listed: each record's `reserved` word, where the
// start code takes its stack from, holds the top of a stack of its own (the
// size the kernel asked for, in whole pages), mapped in the kernel's tables;
// the start page lies below 1 MiB, mapped where it lies for the climb.
TEST(BootFlow, EachOtherProcessorParksOnTheTopOfAStackOfItsOwn) {
    Machine m(8);
    m.k = KernelRequests(6, 100000);
    m.fw.files[KERNEL].bytes = kernelFile(m.k);
    m.processors({2, 0, 5, 7}); // the bootstrap processor (0) listed second
    Outcome o = boot(m);
    ASSERT_TRUE(o.plan) << o.serial;
    EXPECT_TRUE(contains(o.serial, "[vornboot] 处理器 3/3 已停靠\r\n")) << o.serial;

    constexpr uint64_t STACK = 0x19000;
    std::vector<uint64_t> tops; // of the blocks of that size, in allocation order
    for (auto [addr, pages] : m.fw.page_blocks)
        if (pages * 4096 == STACK)
            tops.push_back(addr + STACK);
    ASSERT_EQ(tops.size(), 4u);
    EXPECT_EQ(o.plan->stack_top, HHDM + tops[0]);

    auto* mp = response<limine::MpResponse>(o, m.k.mp);
    ASSERT_EQ(mp->cpu_count, 4u);
    auto** records =
        reinterpret_cast<limine::MpInfo**>(reinterpret_cast<uintptr_t>(mp->cpus) - HHDM);
    const uint32_t ids[] = {0, 2, 5, 7};
    for (size_t i = 0; i < 4; ++i) {
        const auto* info =
            reinterpret_cast<const limine::MpInfo*>(reinterpret_cast<uintptr_t>(records[i]) - HHDM);
        EXPECT_EQ(info->lapic_id, ids[i]);
        EXPECT_EQ(info->goto_address, nullptr) << i;
        if (i == 0) {
            EXPECT_EQ(info->reserved, 0u); // the bootstrap processor has the hand-over's
            continue;
        }
        EXPECT_EQ(info->reserved, HHDM + tops[i]) << i;
        EXPECT_EQ(info->reserved % 16, 0u) << i;
        EXPECT_TRUE(page_walk::leaf(o.plan->final_root, info->reserved - 8)) << i;
        EXPECT_TRUE(page_walk::leaf(o.plan->final_root, info->reserved - STACK)) << i;
    }
    // No two stacks share a byte.
    std::sort(tops.begin(), tops.end());
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_GE(tops[i] - tops[i - 1], STACK);

    const fake_machine::Record& r = fake_machine::record();
    EXPECT_TRUE(r.installed);
    EXPECT_EQ(r.started, 1u);
    EXPECT_LE(r.aps.page + 4096, 0x100000u);
    EXPECT_EQ(r.aps.cpu_count, 4u);
    EXPECT_EQ(r.aps.cpus_virt, reinterpret_cast<uintptr_t>(mp->cpus));
    EXPECT_EQ(r.aps.final_root, o.plan->final_root);
    EXPECT_EQ(r.aps.temp_root, o.plan->temp_root);
    EXPECT_EQ(page_walk::leaf(r.aps.temp_root, r.aps.page), r.aps.page | 3);
}

TEST(BootFlow, HandsOverThroughTablesWithoutAnIdentityMap) {
    Machine m;
    Outcome o = boot(m);
    ASSERT_TRUE(o.plan) << o.serial;
    const handover::Plan& p = *o.plan;
    EXPECT_EQ(p.entry, ENTRY);
    EXPECT_EQ(p.hhdm, HHDM);
    EXPECT_EQ(p.stack_top % 16, 0u);
    EXPECT_GE(p.stack_top, HHDM);
    EXPECT_LE(p.temp_root, 0xFFFFFFFFu);

    // The kernel's tables: nothing in the lower half; the kernel at its link
    // address, the switch page and the stack in the direct map.
    const auto* final_root = reinterpret_cast<const uint64_t*>(p.final_root);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(final_root[i], 0u) << i;
    auto kernel = page_walk::leaf(p.final_root, KBASE);
    ASSERT_TRUE(kernel);
    EXPECT_EQ(*kernel & ~0xFFFull, reinterpret_cast<uintptr_t>(o.image));
    EXPECT_TRUE(page_walk::leaf(p.final_root, HHDM + p.page));
    EXPECT_TRUE(page_walk::leaf(p.final_root, p.stack_top - 8));

    // The temporary tables: the same upper half, and the switch page where it lies.
    const auto* temp_root = reinterpret_cast<const uint64_t*>(p.temp_root);
    for (int i = 256; i < 512; ++i)
        EXPECT_EQ(temp_root[i], final_root[i]) << i;
    auto identity = page_walk::leaf(p.temp_root, p.page);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity & ~0xFFFull, p.page);
}

TEST(BootFlow, StopsAtAKernelWithARequestTwice) {
    Machine m;
    m.k.image.words.resize(m.k.image.words.size() - 4); // end marker and filler
    m.k.image.request(limine_ids::HHDM_REQUEST);
    m.k.image.endMarker();
    m.fw.files[KERNEL].bytes = kernelFile(m.k);
    Outcome o = boot(m);
    EXPECT_TRUE(o.halted);
    EXPECT_TRUE(contains(o.serial, "[vornboot] 装载失败：内核映像里有重复的请求\r\n")) << o.serial;
    EXPECT_EQ(m.fw.exit_calls, 0u);
}

// The kernel check and placement are the loader's; the stops carry this
// program's tag.
TEST(BootFlow, StopsAtAFileThatIsNotAKernelOrHasNoRoomToLand) {
    {
        Machine m;
        m.fw.files[KERNEL].bytes[1] = 'X';
        const Outcome o = boot(m);
        EXPECT_TRUE(o.halted);
        EXPECT_TRUE(contains(o.serial, "[vornboot] 内核映像不合规：NotElf64\r\n")) << o.serial;
    }
    {
        Machine m;
        m.fw.pages_budget = 0;
        const Outcome o = boot(m);
        EXPECT_TRUE(o.halted);
        EXPECT_TRUE(contains(o.serial, "[vornboot] 装载失败：内核落点分配失败\r\n")) << o.serial;
    }
}

TEST(BootFlow, FollowsItsConfiguration) {
    {
        Machine m;
        m.config("revision=5\n");
        Outcome o = boot(m);
        ASSERT_TRUE(o.plan) << o.serial;
        // Booted with 5, the kernel's request for 6 left unconfirmed.
        EXPECT_EQ(word(o.image, m.k.tag + 1), 5u);
        EXPECT_EQ(word(o.image, m.k.tag + 2), 6u);
        EXPECT_TRUE(contains(o.serial, "基础修订 5（内核要求的更新，未确认）")) << o.serial;
    }
    {
        Machine m;
        m.config("module=no\n");
        Outcome o = boot(m);
        ASSERT_TRUE(o.plan) << o.serial;
        EXPECT_EQ(word(o.image, m.k.module + 5), 0u);
        EXPECT_FALSE(contains(o.serial, "initrd")) << o.serial;
    }
    {
        Machine m;
        m.config("module=no\nmodules=yes\n");
        Outcome o = boot(m);
        EXPECT_TRUE(o.halted);
        EXPECT_TRUE(contains(o.serial, "[vornboot] 配置行无法识别：modules=yes\r\n")) << o.serial;
    }
}

TEST(BootFlow, ChainLoadsTheConfiguredProgramFromItsOwnVolume) {
    Machine m;
    m.config("chain=\\boot\\initvorn.efi\n");
    m.fw.files["\\boot\\initvorn.efi"].bytes = {'M', 'Z', 1, 2, 3};
    Outcome o = boot(m);
    // The program returned here (the fake's StartImage does): a stop.
    EXPECT_TRUE(o.halted);
    EXPECT_TRUE(contains(o.serial, "[vornboot] 链式启动 \\boot\\initvorn.efi\r\n")) << o.serial;
    EXPECT_TRUE(contains(o.serial, "[vornboot] 装载失败：链式程序返回了\r\n")) << o.serial;
    EXPECT_EQ(m.fw.loaded_program, (std::vector<uint8_t>{'M', 'Z', 1, 2, 3}));
    EXPECT_EQ(m.fw.started, m.fw.child);
    EXPECT_EQ(m.fw.started_device, m.fw.device);
    EXPECT_FALSE(contains(o.serial, "keltkrnl")) << o.serial;
}

} // namespace
