/*
 * Runs the whole loader on a scripted firmware and checks what it leaves behind: the serial text,
 * the jump, the handoff record, the page tables and the kernel image in memory. Each test builds a
 * Machine, changes its firmware's fields, calls boot and reads the outcome. The expected text is
 * derived from the same firmware, so the script has to come before boot and the expectation after
 * it. A stop is checked as a prefix of the complete boot's lines followed by its own message.
 * Addresses the firmware hands out are ordinary host pointers, so the tests read the record and
 * the image directly through them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "boot/handoff/loader_abi.hpp"
#include "efi/alloc.hpp"
#include "efi/memmap.hpp"
#include "lib/text.hpp"
#include "loader/main.hpp"
#include "loader/regions.hpp"
#include "tests/loader/loader_machine.hpp"
#include "tests/support/page_walk.hpp"

namespace {

using namespace loader_machine;
using loader_abi::Handoff;
using loader_abi::MemoryKind;

// The lines of a complete boot, in order, with the addresses this firmware
// handed out (entries the run never reached read as 0).
std::vector<std::string> bootLines(const fake_fw::Firmware& fw) {
    auto block = [&](size_t i) { return i < fw.page_blocks.size() ? fw.page_blocks[i].first : 0; };
    // The order of the page allocations is part of the expectation: landing area, record, root
    // table. A new allocation ahead of one of them would shift these indices here and in the tests
    // below.
    uint64_t landing = block(0), handoff = block(1), root = block(2);
    // This is null when the run stopped before the record was allocated, hence the checks on h in
    // the lines below.
    const auto* h = reinterpret_cast<const Handoff*>(handoff);
    auto size = [&](const char* path) {
        // All ten lines are built even when only the first few are wanted, so a file that a case
        // has erased must give a size, here 0, and not end the test.
        auto it = fw.files.find(path);
        return std::to_string(it == fw.files.end() ? 0 : it->second.bytes.size());
    };
    return {
        "\r\n[initvorn] 引导加载器已由 Limine 引导管理器启动\r\n",
        "[initvorn] 引导卷已打开\r\n",
        "[initvorn] 读入 \\boot\\keltkrnl.elf " + size(KERNEL) + " 字节\r\n",
        "[initvorn] 读入 \\boot\\initrd.ustar " + size(INITRD) + " 字节\r\n",
        "[initvorn] 内核入口=0xffffffff80000040 段=2 映像=20480 字节，落点=" + hexShort(landing) +
            " → 0xffffffff80000000\r\n",
        "[initvorn] 页表就绪 PML4=" + hexShort(root) + "\r\n",
        "[initvorn] 第二轮内存图 段数=" + std::to_string(fw.descriptors().size()) + "\r\n",
        "[initvorn] 切割区间=2\r\n",
        "[initvorn] 内存区=" + std::to_string(h ? h->region_count : 0) +
            " 自己占页=" + std::to_string(alloc::ownRangeCount()) + " RSDP=" + hexShort(RSDP) +
            " 帧缓冲=" + std::to_string(h ? h->has_framebuffer : 0) + "\r\n",
        "[initvorn] 退出引导服务，交接给内核（交接结构=" + hexShort(HHDM + handoff) + "）\r\n",
    };
}

// n may be at most 10, the number of lines above; the index is not checked.
std::string firstLines(const fake_fw::Firmware& fw, size_t n) {
    std::string s;
    auto lines = bootLines(fw);
    for (size_t i = 0; i < n; ++i)
        s += lines[i];
    return s;
}

// n is the full width of the field in the record, such as 32 for a module name and 96 for its
// path, not the length of the text.
std::string field(const char* f, uint64_t n) {
    Text t = fieldSlice(f, n);
    return std::string(t.ptr, t.len);
}

TEST(BootFlow, ACompleteBootHandsTheKernelItsRecordAndTables) {
    Machine m;
    // Leaf 0 reports 0x16 as the highest basic leaf, so leaf 0xB exists. Its last register, EDX,
    // holds the processor's x2APIC id, and the record must show that 0x2a below.
    fake::hw().cpuid_leaf0 = {0x16, 0, 0, 0};
    fake::hw().cpuid_leafB = {0, 1, 0x100, 0x2a};
    auto out = boot(m.fw);
    // The rest reads memory through addresses of a completed boot, so the test has to end here if
    // the kernel was not entered.
    ASSERT_TRUE(out.entered) << out.serial;
    // Setting the variable prints the transcript for reading; it does not affect the result.
    if (std::getenv("VORN_SHOW_TRANSCRIPT") != nullptr)
        std::printf("%s", out.serial.c_str());
    EXPECT_EQ(out.serial, firstLines(m.fw, 10));

    // The jump: kernel entry, the record in the direct map, interrupts off,
    // boot services left with the second reading's key.
    uint64_t landing = m.fw.page_blocks[0].first, handoff = m.fw.page_blocks[1].first;
    uint64_t root = m.fw.page_blocks[2].first;
    EXPECT_EQ(out.jump.entry, 0xffffffff80000040ull);
    // The kernel gets the record's address in the direct map. Later tests subtract HHDM from this
    // argument to get back a pointer they can read.
    EXPECT_EQ(out.jump.arg, HHDM + handoff);
    EXPECT_EQ(out.jump.root, root);
    EXPECT_EQ(handoff % 4096, 0u);
    EXPECT_FALSE(fake::hw().interrupts_enabled);
    EXPECT_TRUE(m.fw.exited);

    const auto& h = *reinterpret_cast<const Handoff*>(handoff);
    EXPECT_EQ(h.magic, loader_abi::MAGIC);
    EXPECT_EQ(h.version, 1u);
    // The size is a literal and not sizeof, so a change of the record's layout fails here until
    // the number is changed on purpose.
    EXPECT_EQ(h.size, 13544u);
    EXPECT_EQ(h.hhdm_offset, HHDM);
    EXPECT_EQ(h.kernel_phys_base, landing);
    EXPECT_EQ(h.kernel_virt_base, KBASE);
    EXPECT_EQ(h.rsdp, RSDP);
    EXPECT_EQ(h.smbios, 0u);
    EXPECT_EQ(field(h.loader_name, 32), "initvorn");
    EXPECT_EQ(field(h.loader_version, 24), "1.0.0");
    EXPECT_EQ(h.cpu_count, 1u);
    EXPECT_EQ(h.bsp_lapic_id, 0x2au);
    EXPECT_EQ(h.cpus[0].lapic_id, 0x2au);
    EXPECT_EQ(h.cpus[0].flags, 1u);
    EXPECT_EQ(h.has_framebuffer, 1u);
    EXPECT_EQ(h.fb.addr, HHDM + FB);
    EXPECT_EQ(h.fb.pitch, 4096u);
    EXPECT_EQ(h.fb.height, 768u);

    // The ramdisk is the pool block right below the kernel file's.
    uint64_t initrd = m.fw.arenaBase() + m.fw.arenaSize() - 0x3000 + 0x18;
    ASSERT_EQ(h.module_count, 1u);
    EXPECT_EQ(h.modules[0].addr, HHDM + initrd);
    EXPECT_EQ(h.modules[0].size, 3000u);
    EXPECT_EQ(field(h.modules[0].name, 32), "initrd");
    EXPECT_EQ(field(h.modules[0].path, 96), "\\boot\\initrd.ustar");
    // The last of the 3000 bytes must be 2999 modulo 256, which is 183; a read that stopped early
    // would not have put it there.
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(initrd + 2999), uint8_t(2999));

    // Regions in firmware order, the loader's own data reserved, the kernel
    // image and the ramdisk carved out of it at byte precision.
    uint64_t arena = m.fw.arenaBase(), top = arena + m.fw.arenaSize() - m.fw.arenaUsed();
    uint64_t arena_end = arena + m.fw.arenaSize();
    struct R {
        uint64_t base, len;
        MemoryKind kind;
    };
    // Two carved ranges cut the loader's one block into five pieces: reserved, kernel, reserved,
    // ramdisk, reserved. The ramdisk starts 0x18 bytes into a page, so the last piece is 0x3000 -
    // 0x18 - 3000 = 9264 bytes long and no boundary around it is rounded to a page.
    const R expected[] = {
        {0x100000, 0x10000, MemoryKind::bootloader_reclaim},
        {0x200000, 0x4000, MemoryKind::acpi_reclaim},
        {arena, top - arena, MemoryKind::usable},
        {top, landing - top, MemoryKind::reserved},
        {landing, 0x5000, MemoryKind::kernel_image},
        {landing + 0x5000, initrd - landing - 0x5000, MemoryKind::reserved},
        {initrd, 3000, MemoryKind::kernel_image},
        {initrd + 3000, arena_end - initrd - 3000, MemoryKind::reserved},
        {0x300000, 0x2000, MemoryKind::reserved},
        {0xfec00000, 0x1000, MemoryKind::mmio},
    };
    // The counts must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(h.region_count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(h.regions[i].base, expected[i].base) << i;
        EXPECT_EQ(h.regions[i].len, expected[i].len) << i;
        EXPECT_EQ(h.regions[i].kind, expected[i].kind) << i;
        EXPECT_EQ(h.regions[i]._pad, 0u) << i;
    }
    // Ten regions are used, so index 10 is the first free slot; it must not read as usable memory.
    EXPECT_EQ(h.regions[10].kind, MemoryKind::reserved);

    // The tables: kernel at its link address, RAM twice, the display in the
    // direct map, runtime data and devices nowhere.
    auto leaf = [&](uint64_t va) { return page_walk::leaf(root, va); };
    // The 3 is the present and writable bits of an x86-64 page table entry, added to the physical
    // address.
    EXPECT_EQ(leaf(KBASE), landing | 3);
    EXPECT_EQ(leaf(KBASE + 0x4000), (landing + 0x4000) | 3);
    // The image is five pages, 0x5000 bytes, so this is the first address behind it and must have
    // no mapping.
    EXPECT_EQ(leaf(KBASE + 0x5000), std::nullopt);
    EXPECT_EQ(leaf(arena), arena | 3);
    EXPECT_EQ(leaf(HHDM + arena_end - 0x1000), (arena_end - 0x1000) | 3);
    // The last page of the range 0x100000 to 0x110000, which shows that the mapping reaches the
    // range's end.
    EXPECT_EQ(leaf(0x10f000), 0x10f003u);
    EXPECT_EQ(leaf(HHDM + 0x203000), 0x203003u);
    // The display takes 4096 * 768 = 0x300000 bytes, so its last page is at offset 0x2ff000 and
    // the next one must be unmapped.
    EXPECT_EQ(leaf(HHDM + FB + 0x2ff000), (FB + 0x2ff000) | 3);
    EXPECT_EQ(leaf(HHDM + FB + 0x300000), std::nullopt);
    EXPECT_EQ(leaf(0x300000), std::nullopt);
    EXPECT_EQ(leaf(0xfec00000), std::nullopt);

    // The image as the kernel sees it: segments in place, bss zeroed.
    const auto* image = reinterpret_cast<const uint8_t*>(landing);
    // The offsets count from the link base: one segment's data is checked at 0x17ff, the next
    // one's from 0x2000 to 0x20ff, and everything behind that up to the image's end must be zero.
    EXPECT_EQ(image[0x17ff], elf_builder::patternByte(0, 0x17ff));
    EXPECT_EQ(image[0x2000], elf_builder::patternByte(2, 0));
    EXPECT_EQ(image[0x20ff], elf_builder::patternByte(2, 0xff));
    // An assertion ends the test at the first wrong byte instead of reporting up to 12032 of them.
    for (uint64_t i = 0x2100; i < 0x5000; ++i)
        ASSERT_EQ(image[i], 0) << i;
}

TEST(BootFlow, WithoutADisplayTheRecordHasNoFramebuffer) {
    Machine m;
    // Without a graphics handle the loader still boots; only the record and the line about the
    // framebuffer change.
    m.fw.gop_handles.clear();
    auto out = boot(m.fw);
    ASSERT_TRUE(out.entered) << out.serial;
    const auto& h = *reinterpret_cast<const Handoff*>(m.fw.page_blocks[1].first);
    EXPECT_EQ(h.has_framebuffer, 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h.fb);
    // The whole structure must be zero, not just the flag, so a kernel that reads it anyway finds
    // no stale address.
    EXPECT_EQ(std::count(bytes, bytes + sizeof h.fb, 0), long(sizeof h.fb));
    EXPECT_NE(out.serial.find(" 帧缓冲=0\r\n"), std::string::npos) << out.serial;
}

TEST(BootFlow, EveryStopPrintsItsLineAfterTheStagesBeforeIt) {
    struct Case {
        const char* what;
        std::function<void(fake_fw::Firmware&)> script;
        size_t lines_before; // of a complete boot's lines
        // The stop message is a function of the firmware because some messages contain addresses
        // of that very run.
        std::function<std::string(const fake_fw::Firmware&)> stop;
    };
    auto fatal = [](const char* text) {
        // The pointer is captured by value and refers to a string literal, so it stays valid after
        // fatal has returned.
        return [text](const fake_fw::Firmware&) {
            return std::string("[initvorn] 装载失败：") + text + "\r\n";
        };
    };
    // AllocatePages calls of a complete boot, with and without the display.
    auto pagesOfABoot = [](bool display) {
        // The count is measured on a real boot and not written down, so the cases that allow one
        // page fewer keep failing at the last allocation when the tables need more or fewer pages.
        Machine m;
        if (!display)
            m.fw.gop_handles.clear();
        EXPECT_TRUE(boot(m.fw).entered);
        return int64_t(m.fw.pages_calls);
    };
    // Both counts must exist before the cases, whose scripts capture them by reference.
    const int64_t pages_with_display = pagesOfABoot(true);
    const int64_t pages_without_display = pagesOfABoot(false);

    // Budgets and call numbers follow the loader's order. Pages go to the landing area, the record
    // and the root, so a budget of 4 leaves one further table. Pool blocks go to the kernel, the
    // ramdisk and the memory map, so 2 fails at the map. Memory map calls are the size query, the
    // first reading and the second one.
    const Case cases[] = {
        {"no boot services", [](auto& fw) { fw.st.boot_services = nullptr; }, 1,
         fatal("没有引导服务")},
        {"no loaded-image protocol",
         [](auto& fw) {
             fw.protocols.erase({fw.image, 0x5B1B31A1});
         },
         1, fatal("取已装载映像协议失败")},
        {"loaded-image protocol refused",
         [](auto& fw) {
             fw.protocols[{fw.image, 0x5B1B31A1}].status = efi::ACCESS_DENIED;
         },
         1,
         [](const fake_fw::Firmware& fw) {
             return "[initvorn] 取协议失败（Unexpected）句柄=" +
                    hexShort(reinterpret_cast<uint64_t>(fw.image)) +
                    "\r\n[initvorn] 装载失败：取已装载映像协议失败\r\n";
         }},
        {"no file system on the device",
         [](auto& fw) {
             fw.protocols.erase({fw.device, 0x964E5B22});
         },
         1, fatal("取文件系统协议失败")},
        {"volume does not open", [](auto& fw) { fw.open_volume_status = efi::DEVICE_ERROR; }, 1,
         fatal("打开引导卷失败")},
        {"kernel missing", [](auto& fw) { fw.files.erase(KERNEL); }, 2,
         [](const auto&) { return std::string("[initvorn] 打不开：\\boot\\keltkrnl.elf\r\n"); }},
        {"ramdisk missing", [](auto& fw) { fw.files.erase(INITRD); }, 3,
         [](const auto&) { return std::string("[initvorn] 打不开：\\boot\\initrd.ustar\r\n"); }},
        {"empty kernel", [](auto& fw) { fw.files[KERNEL].bytes.clear(); }, 2, fatal("文件为空")},
        {"kernel info fails", [](auto& fw) { fw.files[KERNEL].info_status = efi::DEVICE_ERROR; }, 2,
         fatal("取文件信息失败")},
        {"kernel info too large",
         [](auto& fw) { fw.files[KERNEL].reported_name = std::string(300, 'k'); }, 2,
         fatal("文件信息超出预期缓冲")},
        {"no pool for the kernel", [](auto& fw) { fw.pool_budget = 0; }, 2,
         fatal("分配文件缓冲失败")},
        {"kernel read fails", [](auto& fw) { fw.files[KERNEL].read_status = efi::DEVICE_ERROR; }, 2,
         fatal("读文件失败")},
        {"kernel not ELF", [](auto& fw) { fw.files[KERNEL].bytes[1] = 'X'; }, 4,
         [](const auto&) { return std::string("[initvorn] 内核映像不合规：NotElf64\r\n"); }},
        {"kernel for AArch64", [](auto& fw) { fw.files[KERNEL].bytes[18] = 183; }, 4,
         [](const auto&) { return std::string("[initvorn] 内核映像不合规：NotX86_64\r\n"); }},
        {"no landing area", [](auto& fw) { fw.pages_budget = 0; }, 4, fatal("内核落点分配失败")},
        {"no pages for the record", [](auto& fw) { fw.pages_budget = 1; }, 5,
         fatal("交接结构分配失败")},
        {"map size query fails", [](auto& fw) { fw.memmap_fail_call = 1; }, 5,
         fatal("取内存图信息失败")},
        {"no pool for the map", [](auto& fw) { fw.pool_budget = 2; }, 5,
         fatal("分配内存图缓冲失败")},
        {"first map reading fails", [](auto& fw) { fw.memmap_fail_call = 2; }, 5,
         fatal("取内存图内容失败")},
        {"no root table", [](auto& fw) { fw.pages_budget = 2; }, 5, fatal("页表根分配失败")},
        {"tables run out in the identity map", [](auto& fw) { fw.pages_budget = 4; }, 5,
         [](const auto&) {
             // The first range already fails: mapping 4 KiB pages below a new root takes three
             // more tables, and the budget leaves one.
             return std::string("[initvorn] 恒等映射失败 base=0x100000 len=0x10000 类型=4 "
                                "表耗尽=1\r\n[initvorn] 装载失败：内存区映射失败\r\n");
         }},
        {"tables run out for the kernel",
         [&](auto& fw) {
             // Without the display the kernel's tables are the last pages allocated, so one page
             // fewer stops the boot in the kernel mapping and not in the framebuffer's.
             fw.gop_handles.clear();
             fw.pages_budget = pages_without_display - 1;
         },
         5, fatal("内核映像映射失败")},
        {"tables run out for the framebuffer",
         [&](auto& fw) { fw.pages_budget = pages_with_display - 1; }, 5, fatal("帧缓冲映射失败")},
        {"second map reading fails", [](auto& fw) { fw.memmap_fail_call = 3; }, 6,
         fatal("取内存图内容失败（第二轮）")},
        {"second reading outgrows the spare descriptors",
         [](auto& fw) {
             // The new ranges show up only after the size query and the first reading, so the
             // buffer was sized without them and the second reading no longer fits.
             fw.appearing.assign(33, {efi::MemoryMappedIO, 0xfee00000, 1});
             fw.appearing_after_reads = 2;
         },
         6, fatal("取内存图内容失败（第二轮）")},
        {"513 regions",
         [](auto& fw) {
             // The ranges are one page long and two pages apart, so they cannot be merged and each
             // takes its own slot.
             for (uint64_t i = 0; i < 510; ++i)
                 fw.after.push_back({efi::MemoryMappedIO, 0x100000000ull + i * 0x2000, 1});
         },
         8, fatal("内存区表满")},
        {"own pages reported usable", [](auto& fw) { fw.arena_loader_data_as_conventional = true; },
         8, fatal("自己占的页落在可用区里")},
        {"ExitBootServices fails", [](auto& fw) { fw.exit_status = efi::INVALID_PARAMETER; }, 10,
         fatal("退出引导服务失败")},
    };
    for (const Case& c : cases) {
        Machine m;
        c.script(m.fw);
        auto out = boot(m.fw);
        EXPECT_TRUE(out.halted) << c.what;
        // Interrupts must be off after a stop as well, not only when the kernel is entered.
        EXPECT_FALSE(fake::hw().interrupts_enabled) << c.what;
        // The expected text is computed after the run, since it contains addresses and counts that
        // exist only then.
        EXPECT_EQ(out.serial, firstLines(m.fw, c.lines_before) + c.stop(m.fw)) << c.what;
    }
}

TEST(BootFlow, ARefusedExitReadsTheMapAgainAndRetriesWithinItsBound) {
    using memmap::EXIT_ATTEMPTS;
    const std::string stop = "[initvorn] 装载失败：退出引导服务失败\r\n";
    // The boot-service calls from the first ExitBootServices on: a refusal
    // may only be followed by GetMemoryMap and the next ExitBootServices.
    auto retries = [](uint64_t refusals) {
        // Two refusals give five calls: exit, map, exit, map, exit.
        std::vector<std::string> calls = {"ExitBootServices"};
        for (uint64_t i = 0; i < refusals; ++i)
            calls.insert(calls.end(), {"GetMemoryMap", "ExitBootServices"});
        return calls;
    };
    struct Case {
        const char* what;
        uint64_t refusals;
        efi::Status exit_status;
        uint64_t memmap_fail_call;
        bool enters;
        std::vector<std::string> calls;
    };
    // At the last permitted attempt a refusal is final, so EXIT_ATTEMPTS refusals are followed by
    // only EXIT_ATTEMPTS - 1 new readings. In the last case call 4 is the first reading after a
    // refusal, behind the three of a normal boot.
    const Case cases[] = {
        {"one refusal", 1, efi::SUCCESS, 0, true, retries(1)},
        {"refused up to the last attempt", EXIT_ATTEMPTS - 1, efi::SUCCESS, 0, true,
         retries(EXIT_ATTEMPTS - 1)},
        {"refused at every attempt", EXIT_ATTEMPTS, efi::SUCCESS, 0, false,
         retries(EXIT_ATTEMPTS - 1)},
        {"a failure other than a stale key", 0, efi::UNSUPPORTED, 0, false, retries(0)},
        {"the map cannot be read again",
         1,
         efi::SUCCESS,
         4,
         false,
         {"ExitBootServices", "GetMemoryMap"}},
    };
    // Each refusal adds a range the record must show when the boot completes.
    const fake_fw::Descriptor appearing[] = {{efi::ACPIMemoryNVS, 0x500000, 2},
                                             {efi::RuntimeServicesData, 0x600000, 1},
                                             {efi::MemoryMappedIO, 0xfed00000, 1}};
    // The check at the end indexes this list by refusal, so raising the number of attempts needs
    // more ranges here.
    static_assert(std::size(appearing) >= EXIT_ATTEMPTS - 1);
    for (const Case& c : cases) {
        Machine m;
        m.fw.exit_refusals = c.refusals;
        m.fw.exit_status = c.exit_status;
        m.fw.memmap_fail_call = c.memmap_fail_call;
        m.fw.appearing_on_refusal.assign(std::begin(appearing), std::end(appearing));
        auto out = boot(m.fw);
        EXPECT_EQ(out.entered, c.enters) << c.what << "\n" << out.serial;
        EXPECT_EQ(m.fw.exited, c.enters) << c.what;

        // If no exit was attempted the search returns the end, the list is empty and the
        // comparison fails without reading past the calls.
        auto first_exit = std::find(m.fw.calls.begin(), m.fw.calls.end(), "ExitBootServices");
        EXPECT_EQ(std::vector<std::string>(first_exit, m.fw.calls.end()), c.calls) << c.what;

        // Nothing is printed while leaving the firmware, apart from a stop.
        std::string exit_line = bootLines(m.fw)[9];
        size_t at = out.serial.find(exit_line);
        // substr would throw on npos, so a missing line must end the test first.
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << out.serial;
        EXPECT_EQ(out.serial.substr(at + exit_line.size()), c.enters ? "" : stop) << c.what;
        if (!c.enters)
            continue;

        // The record holds the regions of the last reading, built once: the
        // small machine's ten, then one per refusal at the end of the list.
        const auto& h = *reinterpret_cast<const Handoff*>(out.jump.arg - HHDM);
        // The list must be rebuilt for every reading. Appending to the old one would give more
        // than 20 regions after a single refusal, where 11 are expected.
        ASSERT_EQ(h.region_count, 10 + c.refusals) << c.what;
        for (uint64_t i = 0; i < c.refusals; ++i) {
            const auto& r = h.regions[10 + i];
            EXPECT_EQ(r.base, appearing[i].base) << c.what;
            EXPECT_EQ(r.len, appearing[i].pages * 4096) << c.what;
            EXPECT_EQ(r.kind, regions::kindOfEfiType(appearing[i].type)) << c.what;
        }
        // The slot behind the last region must be untouched: no length, and not usable.
        EXPECT_EQ(h.regions[10 + c.refusals].len, 0u) << c.what;
        EXPECT_EQ(h.regions[10 + c.refusals].kind, MemoryKind::reserved) << c.what;
    }
}

TEST(BootFlow, ExactlyTheRegionTableBoundCompletes) {
    // 502 unmergeable device ranges plus the machine's 10 regions: 512.
    Machine m;
    // A one-page gap follows every range, so no two neighbours can be merged and the total is
    // exact.
    for (uint64_t i = 0; i < 502; ++i)
        m.fw.after.push_back({efi::MemoryMappedIO, 0x100000000ull + i * 0x2000, 1});
    auto out = boot(m.fw);
    ASSERT_TRUE(out.entered) << out.serial.substr(out.serial.size() - 200);
    const auto& h = *reinterpret_cast<const Handoff*>(out.jump.arg - HHDM);
    // The bound is inclusive: a completely filled table is accepted, and only a further region
    // stops the boot.
    EXPECT_EQ(h.region_count, 512u);
}

} // namespace
