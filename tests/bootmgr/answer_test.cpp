/*
 * Runs answer::answerAll() over a kernel image with requests in host memory and checks the
 * responses it writes. Fixture supplies the image, the arena for the responses and the machine
 * facts; its run() scans the image and passes the result on. Host addresses play the part of
 * physical ones, so pointers in the image and in the responses are HHDM higher than the memory
 * they name. The tests undo that with follow() before reading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bootmgr/answer.hpp"
#include "tests/support/request_image.hpp"

namespace {

using request_image::KernelRequests;

// The direct map of the tests: virtual = physical (a host address) + HHDM.
constexpr uint64_t HHDM = 0x100000000000ull;

template <class T>
T* follow(uint64_t virt) {
    // Zero stays null; subtracting HHDM from it would wrap to a wild address that looks like an
    // answer.
    return virt == 0 ? nullptr : reinterpret_cast<T*>(virt - HHDM);
}
template <class T>
T* follow(const void* virt_pointer) {
    // For pointers stored inside a response. They have a pointer type but hold direct-map
    // addresses, so dereferencing one without this conversion would miss the host memory.
    return follow<T>(reinterpret_cast<uintptr_t>(virt_pointer));
}

// virt must not be null, as std::string cannot be built from a null pointer.
std::string text(const char* virt) { return follow<const char>(virt); }

struct Fixture {
    KernelRequests k;
    // Must be declared before arena, because members are initialised in declaration order and
    // arena takes the address and size of this buffer, 4096 * 8 = 32768 bytes.
    std::vector<uint64_t> block = std::vector<uint64_t>(4096);
    answer::Arena arena{reinterpret_cast<uintptr_t>(block.data()), block.size() * 8, 0, HHDM};
    answer::Facts facts;
    answer::Answers answers;
    // Stands for the loaded module: its host address is passed as module_phys.
    uint8_t ramdisk[16] = {};

    Fixture() {
        facts.kernel_phys = 0x200000;
        facts.kernel_virt = 0xffffffff80000000ull;
        facts.rsdp = 0xE0000;
        facts.smbios64 = 0xF0000;
        facts.module = true;
        facts.module_phys = reinterpret_cast<uintptr_t>(ramdisk);
        facts.module_size = sizeof ramdisk;
        facts.has_framebuffer = true;
        facts.framebuffer.address = HHDM + 0x80000000;
        facts.framebuffer.width = 1280;
        facts.bsp_lapic_id = 2;
        facts.cpu_count = 3;
        // Each pair is processor id, then local APIC id, so {1, 2} is the bootstrap processor
        // named by bsp_lapic_id.
        facts.cpus[0] = {1, 2};
        facts.cpus[1] = {0, 0};
        facts.cpus[2] = {7, 5};
        facts.memmap_capacity = 8;
    }

    answer::Failure run() {
        // Scans on each run, so changes a test made to the image are seen.
        protocol::ScanResult scan = protocol::scan(k.image.bytes(), k.image.size());
        return answer::answerAll(k.image.bytes(), scan, arena, facts, &answers);
    }
};

TEST(Answer, AnswersEveryRequestOfTheKernelFromBootManagerMemory) {
    Fixture f;
    ASSERT_EQ(f.run(), answer::Failure::none);
    EXPECT_EQ(f.answers.answered, 10u);
    // Every response pointer is a direct-map address inside the block.
    for (size_t at : {f.k.mp, f.k.hhdm, f.k.memmap, f.k.framebuffer, f.k.rsdp, f.k.smbios,
                      f.k.executable_address, f.k.bootloader_info, f.k.module, f.k.stack_size}) {
        uint64_t r = f.k.response(at);
        EXPECT_GE(r, HHDM + f.arena.base) << at;
        // The bound is the used part of the arena, not its whole size, so a response in space that
        // was never allocated fails too.
        EXPECT_LT(r, HHDM + f.arena.base + f.arena.used) << at;
    }

    EXPECT_EQ(follow<limine::HhdmResponse>(f.k.response(f.k.hhdm))->offset, HHDM);
    // The RSDP fact is a physical address and HHDM is added in the answer. The framebuffer address
    // further down already contains it and is passed on unchanged.
    EXPECT_EQ(follow<limine::RsdpResponse>(f.k.response(f.k.rsdp))->address, HHDM + 0xE0000);
    auto* smbios = follow<limine::SmbiosResponse>(f.k.response(f.k.smbios));
    EXPECT_EQ(smbios->entry_32, 0u);
    EXPECT_EQ(smbios->entry_64, HHDM + 0xF0000);
    auto* exe = follow<limine::ExecutableAddressResponse>(f.k.response(f.k.executable_address));
    EXPECT_EQ(exe->physical_base, 0x200000u);
    EXPECT_EQ(exe->virtual_base, 0xffffffff80000000ull);

    auto* info = follow<limine::BootloaderInfoResponse>(f.k.response(f.k.bootloader_info));
    EXPECT_EQ(text(info->name), "vornboot");
    EXPECT_EQ(text(info->version), "0.1.0");

    auto* fbs = follow<limine::FramebufferResponse>(f.k.response(f.k.framebuffer));
    ASSERT_EQ(fbs->framebuffer_count, 1u);
    // Two conversions: the array pointer is a direct-map address, and so is the element read from
    // it.
    auto* fb = follow<limine::Framebuffer>(*follow<limine::Framebuffer*>(fbs->framebuffers));
    EXPECT_EQ(fb->address, HHDM + 0x80000000);
    EXPECT_EQ(fb->width, 1280u);

    auto* mods = follow<limine::ModuleResponse>(f.k.response(f.k.module));
    ASSERT_EQ(mods->module_count, 1u);
    auto* file = follow<limine::File>(*follow<limine::File*>(mods->modules));
    EXPECT_EQ(follow<uint8_t>(file->address), f.ramdisk);
    EXPECT_EQ(file->size, sizeof f.ramdisk);
    EXPECT_EQ(text(file->path), "/boot/initrd.ustar");
    EXPECT_EQ(text(file->string), "initrd");

    EXPECT_EQ(f.answers.stack_size, 65536u);
}

TEST(Answer, ListsTheProcessorsWithTheBootstrapOneFirst) {
    Fixture f;
    ASSERT_EQ(f.run(), answer::Failure::none);
    auto* mp = follow<limine::MpResponse>(f.k.response(f.k.mp));
    // Answers holds directly usable pointers, while the image holds the same address plus HHDM.
    EXPECT_EQ(mp, f.answers.mp);
    EXPECT_EQ(mp->bsp_lapic_id, 2u);
    ASSERT_EQ(mp->cpu_count, 3u);
    auto** list = follow<limine::MpInfo*>(mp->cpus);
    const uint32_t lapic[] = {2, 0, 5}, uid[] = {1, 0, 7};
    for (int i = 0; i < 3; ++i) {
        limine::MpInfo* cpu = follow<limine::MpInfo>(list[i]);
        EXPECT_EQ(cpu, f.answers.cpu_info[i]);
        EXPECT_EQ(cpu->lapic_id, lapic[i]);
        EXPECT_EQ(cpu->processor_id, uid[i]);
        // In the Limine protocol a processor waits until goto_address is written, so it has to
        // start as null.
        EXPECT_EQ(cpu->goto_address, nullptr);
    }
}

// The memory map's entries are reserved up front and counted only when the
// final map is known.
TEST(Answer, ReservesTheMemoryMapAndPublishesItsCountLater) {
    Fixture f;
    ASSERT_EQ(f.run(), answer::Failure::none);
    auto* map = follow<limine::MemmapResponse>(f.k.response(f.k.memmap));
    EXPECT_EQ(map, f.answers.memmap);
    EXPECT_EQ(map->entry_count, 0u);
    auto** pointers = follow<limine::MemmapEntry*>(map->entries);
    // All 8 reserved pointers must be in place while the count is still 0, because publishing only
    // has to raise the count afterwards.
    for (uint64_t i = 0; i < f.facts.memmap_capacity; ++i)
        EXPECT_EQ(follow<limine::MemmapEntry>(pointers[i]), &f.answers.entries[i]) << i;
    // Fewer than the 8 reserved, as the final map may turn out shorter than its reservation.
    answer::publishMemmap(f.answers, 5);
    EXPECT_EQ(map->entry_count, 5u);
}

TEST(Answer, LeavesRequestsItCannotAnswerAsTheKernelWroteThem) {
    Fixture f;
    f.facts.module = false;
    f.facts.has_framebuffer = false;
    f.facts.rsdp = 0;
    f.facts.smbios64 = 0;
    // An unknown request with a response word the kernel set.
    f.k.image.words.pop_back();
    f.k.image.words.pop_back();
    f.k.image.words.pop_back();
    f.k.image.words.pop_back();
    // Added before endMarker() is called again, so that the request lies inside the marked area.
    size_t unknown = f.k.image.unknownRequest(0xAB, 0xCD);
    // Four id words and the revision come first, so the response is word 5.
    f.k.image.words[unknown + 5] = 0x5EED;
    f.k.image.endMarker();
    ASSERT_EQ(f.run(), answer::Failure::none);
    // Four of the ten known requests lack their facts, and the unknown one is not counted.
    EXPECT_EQ(f.answers.answered, 6u);
    for (size_t at : {f.k.module, f.k.framebuffer, f.k.rsdp, f.k.smbios})
        EXPECT_EQ(f.k.response(at), 0u) << at;
    EXPECT_EQ(f.k.image.words[unknown + 5], 0x5EEDu);
}

TEST(Answer, StackFollowsALargerRequestRoundedToPages) {
    // 65536 is the minimum, and larger sizes round up to 4096: 65537 needs 17 pages, which is
    // 69632. In the last case adding 4095 to 2^64 - 4095 wraps to 0, so the limit has to be
    // checked before rounding. The given value is not compared when a failure is expected.
    struct Case {
        uint64_t asked, given;
        answer::Failure failure;
    } cases[] = {
        {4096, 65536, answer::Failure::none},
        {65536, 65536, answer::Failure::none},
        {65537, 69632, answer::Failure::none},
        {1 << 20, 1 << 20, answer::Failure::none},
        {answer::MAX_STACK_BYTES, answer::MAX_STACK_BYTES, answer::Failure::none},
        // More is refused, also where rounding up to a page would wrap.
        {answer::MAX_STACK_BYTES + 1, 0, answer::Failure::stack_too_large},
        {~0ull - 4094, 0, answer::Failure::stack_too_large},
    };
    for (auto c : cases) {
        // A new fixture per case, since a run writes into the image and uses up the arena.
        Fixture f;
        f.k = KernelRequests(6, c.asked);
        ASSERT_EQ(f.run(), c.failure) << c.asked;
        if (c.failure == answer::Failure::none)
            EXPECT_EQ(f.answers.stack_size, c.given) << c.asked;
    }
}

TEST(Answer, ReportsAFullBlock) {
    Fixture f;
    // Shrinks only the size the arena reports; the buffer behind it keeps its 32768 bytes.
    f.arena.size = 256;
    EXPECT_EQ(f.run(), answer::Failure::arena_full);

    // A memory-map reservation whose size in bytes would wrap is as full.
    Fixture g;
    // With 8-byte pointers, (2^61 + 1) * 8 is 2^64 + 8, which wraps to 8 and would seem to fit.
    g.facts.memmap_capacity = (1ull << 61) + 1;
    EXPECT_EQ(g.run(), answer::Failure::arena_full);
    // A refused reservation must not push the used count past the end.
    EXPECT_LE(g.arena.used, g.arena.size);
}

} // namespace
