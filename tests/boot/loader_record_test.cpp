/*
 * Checks handoff::collectFromLoader(), which reads a record at a given address and ends in one of
 * three ways: facts, success without facts when the record is passed over, or an error.
 * makeRecord() builds a record that is accepted, a test changes one detail, and argOf() turns it
 * into the integer argument. Most tests go through collect(), which treats an error as a failure;
 * the acceptance test calls the collector itself because it expects one. The facts' texts point
 * into the record, so it must outlive them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "boot/handoff/handoff.hpp"
#include "boot/handoff/loader_abi.hpp"

namespace {

using bootfacts::MemoryKind;
using loader_abi::Handoff;

// Zeroing first leaves no bytes of an older text behind. A text as long as the field fills it
// without a closing NUL, and a longer one is cut; NULs inside the text are copied too, since the
// length comes from the string.
void setField(char* field, size_t field_len, const std::string& text) {
    std::memset(field, 0, field_len);
    std::memcpy(field, text.data(), std::min(field_len, text.size()));
}

// A record as the loader would hand it over: three regions, one module (the
// ramdisk), two processors, a framebuffer.
std::unique_ptr<Handoff> makeRecord() {
    auto h = std::make_unique<Handoff>();
    loader_abi::initDefault(h.get());
    h->hhdm_offset = 0xffff800000000000ull;
    h->kernel_phys_base = 0x200000;
    h->kernel_virt_base = 0xffffffff80000000ull;
    h->rsdp = 0xffff80000009f000ull;
    h->smbios = 0xffff8000000f0000ull;
    // Only the entries below the count matter to the collector, so a test that adds one must raise
    // the count as well.
    h->region_count = 3;
    h->regions[0] = {0x0, 0x9f000, loader_abi::MemoryKind::usable, 0};
    h->regions[1] = {0x100000, 0x7ef00000, loader_abi::MemoryKind::usable, 0};
    // This range, 0x200000 to 0x600000, lies inside region 1, and region 1 is still expected back
    // with its full length.
    h->regions[2] = {0x200000, 0x400000, loader_abi::MemoryKind::kernel_image, 0};
    h->module_count = 1;
    h->modules[0].addr = 0xffff800001000000ull;
    h->modules[0].size = 12345;
    setField(h->modules[0].name, loader_abi::NAME_LEN, "initrd");
    setField(h->modules[0].path, loader_abi::PATH_LEN, "\\boot\\initrd.ustar");
    h->cpu_count = 2;
    h->cpus[0] = {0, loader_abi::FLAG_BSP};
    h->cpus[1] = {1, 0};
    h->bsp_lapic_id = 0;
    setField(h->loader_name, loader_abi::NAME_LEN, "initvorn");
    setField(h->loader_version, loader_abi::VERSION_STRING_LEN, "0.3.1000.0");
    h->has_framebuffer = 1;
    // The pitch is in bytes: 1280 pixels of 32 bits make 5120. The masks are eight bits each at
    // shifts 16, 8 and 0.
    h->fb = {0xffff8000fd000000ull, 1280, 800, 5120, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}};
    return h;
}

// Passes on the address only; the caller's unique_ptr keeps owning the record.
uint64_t argOf(const Handoff* h) { return reinterpret_cast<uint64_t>(h); }

std::string str(Text t) { return std::string(t.ptr, t.len); }

// The facts of a record that is either taken or passed over; a record the
// kernel would stop on fails the test.
std::optional<bootfacts::BootFacts> collect(uint64_t arg) {
    // A refused record also returns nullopt, so the expectation on r.ok() is what tells "refused"
    // from "passed over" for callers that expect no facts.
    const auto r = handoff::collectFromLoader(arg);
    EXPECT_TRUE(r.ok()) << str(errorName(r.error()));
    return r.ok() ? r.value() : std::nullopt;
}

// A record that is not in order is passed over, so that booting can go on with the other source of
// facts. Too many regions alone is an error instead. Counts are tested on both sides of their
// limits: 256 regions, 4 modules, 64 cpus.
TEST(LoaderRecordTest, AcceptanceFollowsTheHeaderCountsAndKinds) {
    using Edit = std::function<void(Handoff&)>;
    // Taken; passed over (the boot manager's answers are tried instead); or
    // refused with MemmapOverflow (a record in order but for its region count).
    enum Outcome { taken, passed_over, overflow };
    struct Case {
        const char* what;
        Edit edit;
        Outcome outcome;
    };
    const Case cases[] = {
        {"as the loader fills it", [](Handoff&) {}, taken},
        {"size 13543", [](Handoff& h) { h.size = 13543; }, passed_over},
        {"size 13545", [](Handoff& h) { h.size = 13545; }, passed_over},
        {"magic byte-swapped", [](Handoff& h) { h.magic = 0x44414F4C4E524F56ull; }, passed_over},
        {"magic zero", [](Handoff& h) { h.magic = 0; }, passed_over},
        {"version 0", [](Handoff& h) { h.version = 0; }, passed_over},
        {"version 2", [](Handoff& h) { h.version = 2; }, passed_over},
        {"256 regions", [](Handoff& h) { h.region_count = 256; }, taken},
        {"257 regions", [](Handoff& h) { h.region_count = 257; }, overflow},
        {"512 regions", [](Handoff& h) { h.region_count = 512; }, overflow},
        {"0xFFFFFFFF regions", [](Handoff& h) { h.region_count = 0xFFFFFFFF; }, overflow},
        // Too many regions, and something else wrong as well: no record.
        {"257 regions and 5 modules",
         [](Handoff& h) {
             // Two faults at once: the module count makes this no valid record, and that outweighs
             // the overflow.
             h.region_count = 257;
             h.module_count = 5;
         },
         passed_over},
        {"257 regions and 65 cpus",
         [](Handoff& h) {
             h.region_count = 257;
             h.cpu_count = 65;
         },
         passed_over},
        {"257 regions, the 256th of kind 9",
         [](Handoff& h) {
             // Index 255 is the last entry within the limit. Entries up to there are still
             // examined when the count is too large, so a bad kind among them turns the overflow
             // into a pass-over.
             h.region_count = 257;
             h.regions[255].kind = loader_abi::MemoryKind{9};
         },
         passed_over},
        {"257 regions, the 256th wrapping past 2^64",
         [](Handoff& h) {
             h.region_count = 257;
             // The end would be 2^64, which wraps to 0. The empty braces give kind 0, an accepted
             // one, so only the range is at fault.
             h.regions[255] = {0xFFFFFFFFFFFFF000ull, 0x1000, {}, 0};
         },
         passed_over},
        {"257 regions and a wrong magic",
         [](Handoff& h) {
             h.region_count = 257;
             h.magic = 0;
         },
         passed_over},
        {"4 modules", [](Handoff& h) { h.module_count = 4; }, taken},
        {"5 modules", [](Handoff& h) { h.module_count = 5; }, passed_over},
        {"64 cpus", [](Handoff& h) { h.cpu_count = 64; }, taken},
        {"65 cpus", [](Handoff& h) { h.cpu_count = 65; }, passed_over},
        {"last counted region of kind 8",
         [](Handoff& h) { h.regions[2].kind = loader_abi::MemoryKind{8}; }, taken},
        {"last counted region of kind 9",
         [](Handoff& h) { h.regions[2].kind = loader_abi::MemoryKind{9}; }, passed_over},
        {"first region of kind 0xFFFFFFFF",
         [](Handoff& h) { h.regions[0].kind = loader_abi::MemoryKind{0xFFFFFFFF}; }, passed_over},
        {"kind 9 beyond the count is never read",
         [](Handoff& h) { h.regions[3].kind = loader_abi::MemoryKind{9}; }, taken},
        {"region ending exactly at 2^64 - 1",
         [](Handoff& h) {
             // The end is 2^64 - 1 and still fits; one more byte, as in the next case, wraps to 0.
             h.regions[1] = {0xFFFFFFFFFFFFF000ull, 0xFFF, {}, 0};
         },
         taken},
        {"region wrapping past 2^64",
         [](Handoff& h) {
             h.regions[1] = {0xFFFFFFFFFFFFF000ull, 0x1000, {}, 0};
         },
         passed_over},
        {"wrapping region beyond the count",
         [](Handoff& h) {
             // The record counts three regions, so index 3 is the first that must not be looked
             // at.
             h.regions[3] = {0xFFFFFFFFFFFFF000ull, 0x1000, {}, 0};
         },
         taken},
    };
    for (const auto& c : cases) {
        // A new record per case, so edits do not add up.
        auto h = makeRecord();
        c.edit(*h);
        const auto r = handoff::collectFromLoader(argOf(h.get()));
        if (c.outcome == overflow) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), Error::MemmapOverflow) << c.what;
        } else {
            ASSERT_TRUE(r.ok()) << c.what;
            // Success alone does not mean facts were found: the result holds an optional, empty
            // when the record was passed over.
            EXPECT_EQ(r.value().has_value(), c.outcome == taken) << c.what;
        }
    }
}

TEST(LoaderRecordTest, NoArgumentOrAMisalignedOneMeansNoRecord) {
    EXPECT_FALSE(collect(0).has_value());

    // A byte-exact valid record at every misaligned offset of an aligned buffer.
    auto valid = makeRecord();
    // Elements of uint64_t give the buffer 8-byte alignment, and the extra one leaves room to
    // shift the record by up to 7 bytes.
    auto buf = std::make_unique<uint64_t[]>(sizeof(Handoff) / 8 + 1);
    auto* bytes = reinterpret_cast<uint8_t*>(buf.get());
    // Offset 4 is refused as well, so the address has to be a multiple of 8, not just of 4.
    for (int offset = 1; offset < 8; ++offset) {
        std::memcpy(bytes + offset, valid.get(), sizeof(Handoff));
        EXPECT_FALSE(collect(reinterpret_cast<uint64_t>(bytes + offset))) << "offset " << offset;
    }
    // The same bytes at offset 0 are accepted, which shows that the address alone caused the
    // refusals above.
    std::memcpy(bytes, valid.get(), sizeof(Handoff));
    EXPECT_TRUE(collect(reinterpret_cast<uint64_t>(bytes)).has_value());
}

TEST(LoaderRecordTest, FactsAreTakenOverFromTheRecord) {
    // Has to live until the end of the test: the texts compared below are read from its fields.
    auto h = makeRecord();
    auto facts = collect(argOf(h.get()));
    ASSERT_TRUE(facts.has_value());

    EXPECT_EQ(facts->hhdm_offset, 0xffff800000000000ull);
    EXPECT_EQ(facts->kernel_phys_base, 0x200000u);
    EXPECT_EQ(facts->kernel_virt_base, 0xffffffff80000000ull);
    EXPECT_EQ(facts->rsdp, 0xffff80000009f000ull);
    EXPECT_EQ(facts->smbios, 0xffff8000000f0000ull);
    EXPECT_EQ(facts->bsp_lapic_id, 0u);
    EXPECT_EQ(str(facts->bootloader_name), "initvorn");
    EXPECT_EQ(str(facts->bootloader_version), "0.3.1000.0");

    ASSERT_EQ(facts->memmap.size(), 3u);
    EXPECT_EQ(facts->memmap[1].base, 0x100000u);
    EXPECT_EQ(facts->memmap[1].len, 0x7ef00000u);
    EXPECT_EQ(facts->memmap[2].kind, MemoryKind::kernel_image);

    ASSERT_EQ(facts->modules.size(), 1u);
    EXPECT_EQ(str(facts->modules[0].name), "initrd");
    EXPECT_EQ(str(facts->modules[0].path), "\\boot\\initrd.ustar");
    EXPECT_EQ(facts->modules[0].addr, 0xffff800001000000ull);
    EXPECT_EQ(facts->modules[0].size, 12345u);
    // Texts refer to the record's own bytes.
    EXPECT_EQ(facts->modules[0].name.ptr, h->modules[0].name);
    EXPECT_EQ(facts->bootloader_name.ptr, h->loader_name);

    ASSERT_EQ(facts->cpus.size(), 2u);
    EXPECT_TRUE(facts->cpus[0].is_bsp);
    EXPECT_EQ(facts->cpus[1].lapic_id, 1u);
    EXPECT_FALSE(facts->cpus[1].is_bsp);

    ASSERT_TRUE(facts->framebuffer.has_value());
    const auto& fb = *facts->framebuffer;
    EXPECT_EQ(fb.addr, 0xffff8000fd000000ull);
    EXPECT_EQ(fb.width, 1280u);
    EXPECT_EQ(fb.height, 800u);
    EXPECT_EQ(fb.pitch, 5120u);
    EXPECT_EQ(fb.bpp, 32u);
    EXPECT_EQ(fb.memory_model, 1u);
    EXPECT_EQ(fb.masks, (ColourMasks{8, 16, 8, 8, 8, 0}));
}

// Kinds 0 to 8 must have the same numbers in the record's enumeration and in the kernel's.
// Renumbering either one alone fails here.
TEST(LoaderRecordTest, EveryRecordKindKeepsItsNameAndNumber) {
    auto h = makeRecord();
    h->region_count = 9;
    for (uint32_t k = 0; k < 9; ++k)
        h->regions[k] = {k * 0x1000ull, 0x1000, loader_abi::MemoryKind{k}, 0};
    auto facts = collect(argOf(h.get()));
    ASSERT_TRUE(facts.has_value());
    ASSERT_EQ(facts->memmap.size(), 9u);
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(static_cast<uint32_t>(facts->memmap[k].kind), k);
}

TEST(LoaderRecordTest, TextFieldsEndAtTheFirstNulOrTheFieldEnd) {
    struct Case {
        const char* what;
        std::string bytes; // written over the zeroed field
        std::string name;  // expected text
    };
    // The lengths are given explicitly where a NUL is inside, because a string built from the bare
    // literal would end at that NUL and the bytes after it would not reach the field.
    const Case cases[] = {
        {"full field, no NUL", std::string(32, 'n'), std::string(32, 'n')},
        {"leading NUL", std::string("\0vorn", 5), ""},
        {"NUL inside", std::string("ab\0cd", 5), "ab"},
        {"short name", "initvorn", "initvorn"},
    };
    for (const auto& c : cases) {
        auto h = makeRecord();
        // The loader name and the module name have the same field length, so one set of bytes
        // serves both.
        setField(h->loader_name, loader_abi::NAME_LEN, c.bytes);
        setField(h->modules[0].name, loader_abi::NAME_LEN, c.bytes);
        auto facts = collect(argOf(h.get()));
        ASSERT_TRUE(facts.has_value()) << c.what;
        EXPECT_EQ(str(facts->bootloader_name), c.name) << c.what;
        EXPECT_EQ(str(facts->modules[0].name), c.name) << c.what;
    }

    // The longer fields use their own lengths.
    auto h = makeRecord();
    // Neither text has a NUL, so reading must stop at each field's own end. Using the 32 bytes of
    // a name for the path would return 32 letters instead of 96.
    setField(h->loader_version, loader_abi::VERSION_STRING_LEN, std::string(24, 'v'));
    setField(h->modules[0].path, loader_abi::PATH_LEN, std::string(96, 'p'));
    auto facts = collect(argOf(h.get()));
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(str(facts->bootloader_version), std::string(24, 'v'));
    EXPECT_EQ(str(facts->modules[0].path), std::string(96, 'p'));
}

// Other bits are ignored: 0x3 marks the processor, 0xFFFFFFFE does not. The flag decides by
// itself, as the record's bsp_lapic_id stays 0 while the processor changed here has id 1.
TEST(LoaderRecordTest, OnlyBitZeroOfCpuFlagsMarksTheBootstrapProcessor) {
    struct Case {
        uint32_t flags;
        bool is_bsp;
    };
    const Case cases[] = {
        {0x0, false}, {0x1, true}, {0x3, true}, {0x2, false}, {0xFFFFFFFE, false}};
    for (const auto& c : cases) {
        auto h = makeRecord();
        h->cpus[1].flags = c.flags;
        auto facts = collect(argOf(h.get()));
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->cpus[1].is_bsp, c.is_bsp) << "flags 0x" << std::hex << c.flags;
    }
}

// The value 0x80000000 would be missed by a test of the low bit or of a signed number above zero.
TEST(LoaderRecordTest, AnyNonzeroHasFramebufferMeansPresent) {
    struct Case {
        uint32_t has_framebuffer;
        bool present;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {0x80000000, true}};
    for (const auto& c : cases) {
        auto h = makeRecord();
        h->has_framebuffer = c.has_framebuffer;
        auto facts = collect(argOf(h.get()));
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->framebuffer.has_value(), c.present) << c.has_framebuffer;
    }
}

// initDefault() alone gives an accepted record, with zero regions too. The loader name comes out
// empty here, not as the "unknown" used for an absent Limine answer.
TEST(LoaderRecordTest, EmptyRecordGivesEmptyLists) {
    auto h = std::make_unique<Handoff>();
    loader_abi::initDefault(h.get());
    auto facts = collect(argOf(h.get()));
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->memmap.empty());
    EXPECT_TRUE(facts->modules.empty());
    EXPECT_TRUE(facts->cpus.empty());
    EXPECT_FALSE(facts->framebuffer.has_value());
    EXPECT_TRUE(facts->bootloader_name.empty());
}

} // namespace
