/*
 * Drives handoff::collect() with fabricated Limine responses and checks the BootFacts or the Error
 * it returns. A test edits a LimineBoot, whose install() stores pointers to its own members in the
 * global request objects, and collection then reads those objects. The LimineBoot must therefore
 * stay alive, with its lists unchanged, from install() until collection is done. Since the request
 * objects are shared by all the tests, the fixture resets them around each test, and loops that
 * build one boot per case reset them again at the top of each pass.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "boot/handoff/handoff.hpp"
#include "boot/limine/requests.hpp"

namespace {

using bootfacts::MemoryKind;

// Copies by length, so the comparison does not rely on a terminator after the text.
std::string str(Text t) { return std::string(t.ptr, t.len); }

// What a Limine boot manager would have answered, as host structures. Lists
// are kept as values; install() builds the pointer arrays the protocol uses and
// stores the response pointers into the kernel's request objects.
struct LimineBoot {
    // The defaults describe the smallest boot that is collected without error: the revision
    // granted, an HHDM and a memory map. A case states only how it differs from that.
    bool revision_granted = true;
    std::optional<limine::HhdmResponse> hhdm = limine::HhdmResponse{0, 0xffff800000000000ull};
    // The flag is kept apart from the list so that a response with zero entries differs from no
    // response at all. The same holds for modules, processors and framebuffers.
    bool has_memmap = true;
    // Two entries, because some tests overwrite memmap[1] or memmap_ptrs[1] and leave the first
    // one intact.
    std::vector<limine::MemmapEntry> memmap = {
        {0x0, 0x9f000, limine::MEMMAP_USABLE},
        {0x100000, 0x100000, limine::MEMMAP_EXECUTABLE_AND_MODULES},
    };
    bool has_modules = false;
    std::vector<limine::File> modules;
    bool has_mp = false;
    uint32_t bsp_lapic_id = 0;
    std::vector<limine::MpInfo> cpus;
    bool has_framebuffers = false;
    std::vector<limine::Framebuffer> framebuffers;
    std::optional<limine::RsdpResponse> rsdp;
    std::optional<limine::SmbiosResponse> smbios;
    std::optional<limine::ExecutableAddressResponse> exe;
    std::optional<limine::BootloaderInfoResponse> info;

    // Built by install(); pointers into the members above.
    std::vector<limine::MemmapEntry*> memmap_ptrs;
    std::vector<limine::File*> module_ptrs;
    std::vector<limine::MpInfo*> cpu_ptrs;
    std::vector<limine::Framebuffer*> fb_ptrs;
    // The responses are members and not locals of install(), because the request objects keep
    // their addresses after install() has returned.
    limine::MemmapResponse memmap_response{};
    limine::ModuleResponse module_response{};
    limine::MpResponse mp_response{};
    limine::FramebufferResponse fb_response{};

    LimineBoot() = default;
    // A copy's pointer arrays and responses would still refer to the elements of the original.
    // Declaring this also keeps the compiler from supplying a move.
    LimineBoot(const LimineBoot&) = delete;

    template <class T>
    static std::vector<T*> pointersTo(std::vector<T>& v) {
        // The addresses hold only until v reallocates, so a list must be complete before install()
        // runs.
        std::vector<T*> out;
        for (auto& x : v)
            out.push_back(&x);
        return out;
    }

    template <class T>
    static T* orNull(std::optional<T>& o) {
        // Points into the optional itself; resetting or destroying it leaves the request with a
        // dangling pointer.
        return o ? &*o : nullptr;
    }

    void install() {
        // The pointer arrays come first because the responses below take their data() and would
        // otherwise keep the address of an old or empty buffer.
        memmap_ptrs = pointersTo(memmap);
        module_ptrs = pointersTo(modules);
        cpu_ptrs = pointersTo(cpus);
        fb_ptrs = pointersTo(framebuffers);
        memmap_response = {0, memmap.size(), memmap_ptrs.data()};
        module_response = {0, modules.size(), module_ptrs.data()};
        mp_response = {0, 0, bsp_lapic_id, cpus.size(), cpu_ptrs.data()};
        fb_response = {0, framebuffers.size(), fb_ptrs.data()};

        // Plays the boot manager's part: word 1 reports the revision and a zero in word 2 grants
        // it. Without the grant the tag is left as it is, so a grant from an earlier boot survives
        // unless requests::reset() ran in between.
        if (revision_granted) {
            requests::base_revision_tag[1] = requests::BASE_REVISION;
            requests::base_revision_tag[2] = 0;
        }
        // Each response pointer is written whether or not there is an answer, so null replaces
        // whatever an earlier boot had stored.
        requests::hhdm_request.response = orNull(hhdm);
        requests::memmap_request.response = has_memmap ? &memmap_response : nullptr;
        requests::module_request.response = has_modules ? &module_response : nullptr;
        requests::mp_request.response = has_mp ? &mp_response : nullptr;
        requests::framebuffer_request.response = has_framebuffers ? &fb_response : nullptr;
        requests::rsdp_request.response = orNull(rsdp);
        requests::smbios_request.response = orNull(smbios);
        requests::executable_address_request.response = orNull(exe);
        requests::bootloader_info_request.response = orNull(info);
    }

    Result<bootfacts::BootFacts> collect() {
        // Rebuilds the pointer arrays and responses on each call. A test that damages them must
        // call install() itself and then handoff::collect(), or its edits are undone here.
        install();
        return handoff::collect();
    }

    void addModule(const char* path, const char* string) {
        has_modules = true;
        limine::File f{};
        // Address and size depend on the number of modules so far, which makes each module
        // distinct: the first is 4096 bytes at 0xffff800002000000, the second 4097 bytes at
        // 0xffff800002100000.
        f.address = 0xffff800002000000ull + modules.size() * 0x100000;
        f.size = 4096 + modules.size();
        // Only the pointers are stored. Either may be null, and the strings must outlive the
        // collected result, whose texts point at them.
        f.path = path;
        f.string = string;
        modules.push_back(f);
    }

    void addCpus(uint64_t n, uint32_t bsp) {
        // Processor i gets processor id i and local APIC id 2 * i, so the two ids differ for all
        // but processor 0 and a mix-up shows. bsp is a local APIC id and need not belong to a
        // listed processor.
        has_mp = true;
        bsp_lapic_id = bsp;
        for (uint64_t i = 0; i < n; ++i)
            cpus.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i * 2), 0, nullptr, 0});
    }

    void addFramebuffer(uint64_t width, uint64_t height, uint64_t pitch) {
        has_framebuffers = true;
        limine::Framebuffer fb{};
        // Framebuffers lie 0x1000000 bytes apart, so the address alone tells which one was picked.
        fb.address = 0xffff8000fd000000ull + framebuffers.size() * 0x1000000;
        fb.width = width;
        fb.height = height;
        fb.pitch = pitch;
        fb.bpp = 32;
        fb.memory_model = 1;
        // Three channels of 10 bits each, as pairs of size and shift; the framebuffer test expects
        // isTenBit() to hold for them.
        fb.masks = {10, 20, 10, 10, 10, 0};
        framebuffers.push_back(fb);
    }

    void fillMemmap(uint64_t n) {
        // Replaces the default entries with n adjacent 4 KiB regions. With n = 0 the response is
        // still given, with a count of zero, since has_memmap is not touched.
        memmap.clear();
        for (uint64_t i = 0; i < n; ++i)
            memmap.push_back({i * 0x1000, 0x1000, limine::MEMMAP_USABLE});
    }
};

class LimineCollectTest : public ::testing::Test {
  protected:
    // Clears what an earlier test left in the global request objects.
    void SetUp() override { requests::reset(); }
    // By now the test's LimineBoot is destroyed, and without this the requests would keep pointers
    // into it.
    void TearDown() override { requests::reset(); }
};

TEST_F(LimineCollectTest, FailuresComeInOrderAndUnrepresentableDataIsRefused) {
    using Edit = std::function<void(LimineBoot&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::optional<Error> error; // nullopt: collected
    };
    // The limits are tested on both sides: 256 and 257 regions, 16 and 17 modules, 64 and 65
    // processors, and framebuffer sizes around 2^32, the first value that 32 bits cannot hold.
    // Cases with several faults at once fix the order of the checks: revision, HHDM, memory map,
    // modules, processors.
    const Case cases[] = {
        {"a complete boot", [](LimineBoot&) {}, std::nullopt},
        {"base revision not granted", [](LimineBoot& b) { b.revision_granted = false; },
         Error::BaseRevisionUnsupported},
        {"nothing answered at all",
         [](LimineBoot& b) {
             b.revision_granted = false;
             b.hhdm.reset();
             b.has_memmap = false;
         },
         Error::BaseRevisionUnsupported},
        {"no HHDM", [](LimineBoot& b) { b.hhdm.reset(); }, Error::MissingHhdm},
        {"no HHDM and no memory map",
         [](LimineBoot& b) {
             b.hhdm.reset();
             b.has_memmap = false;
         },
         Error::MissingHhdm},
        {"no memory map", [](LimineBoot& b) { b.has_memmap = false; }, Error::MissingMemmap},
        {"256 regions", [](LimineBoot& b) { b.fillMemmap(256); }, std::nullopt},
        {"257 regions", [](LimineBoot& b) { b.fillMemmap(257); }, Error::MemmapOverflow},
        {"empty memory map", [](LimineBoot& b) { b.fillMemmap(0); }, std::nullopt},
        {"region ending at 2^64 - 1",
         [](LimineBoot& b) {
             // 0xFFFFFFFFFFFFF000 + 0xFFF is 0xFFFFFFFFFFFFFFFF, the largest end that 64 bits can
             // hold, so the region is accepted.
             b.memmap[1] = {0xFFFFFFFFFFFFF000ull, 0xFFF, 1};
         },
         std::nullopt},
        {"region wrapping past 2^64",
         [](LimineBoot& b) {
             // One byte longer than the case above: the end is 2^64, which wraps to 0 and would
             // lie below the base.
             b.memmap[1] = {0xFFFFFFFFFFFFF000ull, 0x1000, 1};
         },
         Error::MalformedBootData},
        {"16 modules",
         [](LimineBoot& b) {
             // All the modules share one path, so this also shows that duplicates are accepted.
             for (int i = 0; i < 16; ++i)
                 b.addModule("/boot/m", nullptr);
         },
         std::nullopt},
        {"17 modules",
         [](LimineBoot& b) {
             for (int i = 0; i < 17; ++i)
                 b.addModule("/boot/m", nullptr);
         },
         Error::ModuleOverflow},
        {"64 cpus", [](LimineBoot& b) { b.addCpus(64, 0); }, std::nullopt},
        {"65 cpus", [](LimineBoot& b) { b.addCpus(65, 0); }, Error::CpuOverflow},
        {"memory map overflow reported before module overflow",
         [](LimineBoot& b) {
             // Both lists are one entry too long; the error names the list that is checked first.
             b.fillMemmap(257);
             for (int i = 0; i < 17; ++i)
                 b.addModule("/boot/m", nullptr);
         },
         Error::MemmapOverflow},
        {"module overflow reported before cpu overflow",
         [](LimineBoot& b) {
             for (int i = 0; i < 17; ++i)
                 b.addModule("/boot/m", nullptr);
             b.addCpus(65, 0);
         },
         Error::ModuleOverflow},
        {"framebuffer width 2^32 - 1", [](LimineBoot& b) { b.addFramebuffer(0xFFFFFFFF, 1, 4); },
         std::nullopt},
        {"framebuffer width 2^32", [](LimineBoot& b) { b.addFramebuffer(0x100000000ull, 1, 4); },
         Error::MalformedBootData},
        {"framebuffer height 2^32", [](LimineBoot& b) { b.addFramebuffer(1, 0x100000000ull, 4); },
         Error::MalformedBootData},
        {"framebuffer pitch 2^32", [](LimineBoot& b) { b.addFramebuffer(1, 1, 0x100000000ull); },
         Error::MalformedBootData},
    };
    for (const auto& c : cases) {
        // Needed in each pass because install() does not take back a granted revision. Without it
        // the "not granted" cases would inherit the grant of the case before them.
        requests::reset();
        LimineBoot boot;
        c.edit(boot);
        auto result = boot.collect();
        if (c.error) {
            // Stops here on an unexpected success, since the next line reads the error of the
            // result.
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(str(errorName(result.error())), str(errorName(*c.error))) << c.what;
        } else {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(result.ok()) << c.what << ": " << str(errorName(result.error()));
        }
    }
}

// A null pointer behind a nonzero count must give an error and not be followed. Both levels are
// covered: the array itself and one entry in it.
TEST_F(LimineCollectTest, AbsentEntryPointersAreMalformed) {
    using Edit = std::function<void(LimineBoot&)>;
    struct Case {
        const char* what;
        Edit edit; // runs after install(), on the built pointer arrays
    };
    // Index 1 is used where the boot has two entries, so that a valid one comes before the null;
    // the module and framebuffer lists hold a single entry here.
    const Case cases[] = {
        {"memory map entry", [](LimineBoot& b) { b.memmap_ptrs[1] = nullptr; }},
        {"memory map array", [](LimineBoot& b) { b.memmap_response.entries = nullptr; }},
        {"module entry", [](LimineBoot& b) { b.module_ptrs[0] = nullptr; }},
        {"module array", [](LimineBoot& b) { b.module_response.modules = nullptr; }},
        {"cpu entry", [](LimineBoot& b) { b.cpu_ptrs[1] = nullptr; }},
        {"cpu array", [](LimineBoot& b) { b.mp_response.cpus = nullptr; }},
        {"first framebuffer", [](LimineBoot& b) { b.fb_ptrs[0] = nullptr; }},
        {"framebuffer array", [](LimineBoot& b) { b.fb_response.framebuffers = nullptr; }},
    };
    for (const auto& c : cases) {
        requests::reset();
        LimineBoot boot;
        boot.addModule("/boot/initrd.ustar", "initrd");
        boot.addCpus(2, 0);
        boot.addFramebuffer(1024, 768, 4096);
        // install() is called directly because boot.collect() would build the arrays again and
        // repair the damage done by the edit.
        boot.install();
        // The undamaged boot must be accepted first; otherwise the failure below could have
        // another cause than the edit.
        ASSERT_TRUE(handoff::collect().ok()) << c.what;
        c.edit(boot);
        auto result = handoff::collect();
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), Error::MalformedBootData) << c.what;
    }
}

TEST_F(LimineCollectTest, MemoryMapTypesTranslateToKernelKinds) {
    struct Case {
        uint64_t type;
        MemoryKind kind;
    };
    // Types are written as raw numbers, independent of the limine constants. Those above 8 must
    // become reserved, and 0x100 also catches narrowing: cut to 8 bits it would be 0, which is
    // usable memory.
    const Case cases[] = {
        {0, MemoryKind::usable},
        {1, MemoryKind::reserved},
        {2, MemoryKind::acpi_reclaim},
        {3, MemoryKind::acpi_nvs},
        {4, MemoryKind::bad},
        {5, MemoryKind::bootloader_reclaim},
        {6, MemoryKind::kernel_image},
        {7, MemoryKind::mmio},
        {8, MemoryKind::reserved_mapped},
        {9, MemoryKind::reserved},
        {0x100, MemoryKind::reserved},
        {0xFFFFFFFFFFFFFFFFull, MemoryKind::reserved},
    };
    LimineBoot boot;
    boot.memmap.clear();
    // Base and length differ per entry, so a swapped, merged or reordered entry shows: entry 3
    // starts at 0x30000 and is 0x2003 bytes long. The lengths are not page multiples and must come
    // through unrounded.
    for (size_t i = 0; i < std::size(cases); ++i)
        boot.memmap.push_back({0x10000 * i, 0x2000 + i, cases[i].type});
    auto result = boot.collect();
    ASSERT_TRUE(result.ok());
    const auto& memmap = result.value().memmap;
    // An assertion, because the loop uses the indices of the result to read cases.
    ASSERT_EQ(memmap.size(), std::size(cases));
    for (size_t i = 0; i < memmap.size(); ++i) {
        EXPECT_EQ(memmap[i].kind, cases[i].kind) << "type " << cases[i].type;
        EXPECT_EQ(memmap[i].base, 0x10000 * i);
        EXPECT_EQ(memmap[i].len, 0x2000 + i);
    }
    EXPECT_EQ(result.value().hhdm_offset, 0xffff800000000000ull);
}

// Null and empty are different inputs: a null string falls back to the path, while an empty string
// stays as an empty name. A null path becomes an empty text.
TEST_F(LimineCollectTest, ModuleNamesComeFromTheStringElseThePath) {
    LimineBoot boot;
    boot.addModule("/boot/initrd.ustar", nullptr);
    boot.addModule("/boot/extra.bin", "");
    boot.addModule("/boot/fonts.tar", "fonts");
    boot.addModule(nullptr, "nameless");
    auto result = boot.collect();
    ASSERT_TRUE(result.ok());
    const auto& modules = result.value().modules;
    // The loop below indexes expected with the result's size, so a wrong count has to end the test
    // here.
    ASSERT_EQ(modules.size(), 4u);

    struct Expected {
        const char* name;
        const char* path;
    };
    const Expected expected[] = {
        {"/boot/initrd.ustar", "/boot/initrd.ustar"},
        {"", "/boot/extra.bin"},
        {"fonts", "/boot/fonts.tar"},
        {"nameless", ""},
    };
    for (size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(str(modules[i].name), expected[i].name) << i;
        EXPECT_EQ(str(modules[i].path), expected[i].path) << i;
        EXPECT_EQ(modules[i].addr, boot.modules[i].address) << i;
        EXPECT_EQ(modules[i].size, boot.modules[i].size) << i;
    }
    // Texts point at the boot manager's strings; nothing is copied.
    EXPECT_EQ(modules[0].name.ptr, boot.modules[0].path);
}

TEST_F(LimineCollectTest, OnlyTheProcessorWithTheBspIdIsTheBsp) {
    LimineBoot boot;
    // Local APIC id 4 belongs to index 2. Comparing against the processor ids 0 to 3 would mark
    // nobody.
    boot.addCpus(4, 4); // lapic ids 0, 2, 4, 6
    auto result = boot.collect();
    ASSERT_TRUE(result.ok());
    const auto& cpus = result.value().cpus;
    ASSERT_EQ(cpus.size(), 4u);
    for (size_t i = 0; i < cpus.size(); ++i) {
        EXPECT_EQ(cpus[i].lapic_id, i * 2);
        EXPECT_EQ(cpus[i].is_bsp, i == 2) << i;
    }
    EXPECT_EQ(result.value().bsp_lapic_id, 4u);
}

// Only the HHDM and the memory map are required. Absent addresses read as 0, absent lists are
// empty, and the bootloader texts become "unknown" instead of staying empty.
TEST_F(LimineCollectTest, MissingOptionalResponsesGiveDefaults) {
    LimineBoot boot; // HHDM and memory map only
    auto result = boot.collect();
    ASSERT_TRUE(result.ok());
    const auto& facts = result.value();
    EXPECT_TRUE(facts.modules.empty());
    EXPECT_TRUE(facts.cpus.empty());
    EXPECT_EQ(facts.bsp_lapic_id, 0u);
    EXPECT_FALSE(facts.framebuffer.has_value());
    EXPECT_EQ(facts.rsdp, 0u);
    EXPECT_EQ(facts.smbios, 0u);
    EXPECT_EQ(facts.kernel_phys_base, 0u);
    EXPECT_EQ(facts.kernel_virt_base, 0u);
    EXPECT_EQ(str(facts.bootloader_name), "unknown");
    EXPECT_EQ(str(facts.bootloader_version), "unknown");
}

TEST_F(LimineCollectTest, FramebufferIsTheFirstOneReported) {
    struct Case {
        const char* what;
        int count; // -1: no response
        bool present;
    };
    const Case cases[] = {
        {"no response", -1, false},
        {"zero framebuffers", 0, false},
        {"one", 1, true},
        {"two, first used", 2, true},
    };
    for (const auto& c : cases) {
        requests::reset();
        LimineBoot boot;
        // The second framebuffer would be 1921 by 1081 with pitch 7681, so the expectations below
        // hold only for the first. For a count of -1 the loop does not run.
        for (int i = 0; i < c.count; ++i)
            boot.addFramebuffer(1920 + i, 1080 + i, 7680 + i);
        // Set after the loop because addFramebuffer() turns the flag on itself. A count of 0 needs
        // it on with an empty list, which addFramebuffer() cannot produce.
        boot.has_framebuffers = c.count >= 0;
        auto result = boot.collect();
        ASSERT_TRUE(result.ok()) << c.what;
        const auto& fb = result.value().framebuffer;
        ASSERT_EQ(fb.has_value(), c.present) << c.what;
        // The cases without a framebuffer end here, as the optional must not be dereferenced when
        // empty.
        if (!fb)
            continue;
        EXPECT_EQ(fb->addr, 0xffff8000fd000000ull) << c.what;
        EXPECT_EQ(fb->width, 1920u) << c.what;
        EXPECT_EQ(fb->height, 1080u) << c.what;
        EXPECT_EQ(fb->pitch, 7680u) << c.what;
        EXPECT_EQ(fb->bpp, 32u);
        EXPECT_EQ(fb->memory_model, 1u);
        EXPECT_EQ(fb->masks, (ColourMasks{10, 20, 10, 10, 10, 0}));
        EXPECT_TRUE(fb->isTenBit());
    }
}

TEST_F(LimineCollectTest, SmbiosPrefersTheSixtyFourBitEntryPoint) {
    struct Case {
        std::optional<limine::SmbiosResponse> response;
        uint64_t smbios;
    };
    // The fields after the revision are the 32-bit and the 64-bit entry point, and zero means
    // absent. With both given, 0xf1000 wins over 0xf0000; a response with neither gives the same 0
    // as no response.
    const Case cases[] = {
        {std::nullopt, 0},
        {limine::SmbiosResponse{0, 0xf0000, 0}, 0xf0000},
        {limine::SmbiosResponse{0, 0, 0xf1000}, 0xf1000},
        {limine::SmbiosResponse{0, 0xf0000, 0xf1000}, 0xf1000},
        {limine::SmbiosResponse{0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        requests::reset();
        LimineBoot boot;
        boot.smbios = c.response;
        auto result = boot.collect();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().smbios, c.smbios);
    }
}

TEST_F(LimineCollectTest, BootloaderTextsFallBackToUnknownPerPointer) {
    struct Case {
        std::optional<limine::BootloaderInfoResponse> response;
        const char* name;
        const char* version;
    };
    // Name and version are judged separately, so one null pointer does not discard the other text.
    // Empty strings are kept; only null turns into "unknown".
    const Case cases[] = {
        {std::nullopt, "unknown", "unknown"},
        {limine::BootloaderInfoResponse{0, "Limine", "9.3.0"}, "Limine", "9.3.0"},
        {limine::BootloaderInfoResponse{0, nullptr, "9.3.0"}, "unknown", "9.3.0"},
        {limine::BootloaderInfoResponse{0, "Limine", nullptr}, "Limine", "unknown"},
        {limine::BootloaderInfoResponse{0, "", ""}, "", ""},
    };
    for (const auto& c : cases) {
        requests::reset();
        LimineBoot boot;
        boot.info = c.response;
        auto result = boot.collect();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(str(result.value().bootloader_name), c.name);
        EXPECT_EQ(str(result.value().bootloader_version), c.version);
    }
}

TEST_F(LimineCollectTest, AddressesAreTakenOverUnchanged) {
    LimineBoot boot;
    // This address already includes the default HHDM offset. Had collection subtracted the offset,
    // the result would be 0xe0000.
    boot.rsdp = limine::RsdpResponse{0, 0xffff8000000e0000ull};
    boot.exe = limine::ExecutableAddressResponse{0, 0x7e00000, 0xffffffff80000000ull};
    auto result = boot.collect();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().rsdp, 0xffff8000000e0000ull);
    EXPECT_EQ(result.value().kernel_phys_base, 0x7e00000u);
    EXPECT_EQ(result.value().kernel_virt_base, 0xffffffff80000000ull);
}

} // namespace
