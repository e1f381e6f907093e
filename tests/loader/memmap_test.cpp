/*
 * Tests how the firmware's memory map becomes the handoff's region list. A descriptor's type is
 * translated to a kind, its range is cut by the recorded carves and the pieces are appended; a
 * separate pass then joins neighbours, and another check compares the loader's own ranges with
 * usable memory. Carves and own ranges are kept outside the Handoff, so SetUp resets the modules
 * as well as the structure. Map numbers that cannot be used stop the loader, which reaches the
 * test as a fake::Halted exception.
 */
#include <gtest/gtest.h>

#include <memory>

#include "loader/alloc.hpp"
#include "loader/firmware.hpp"
#include "loader/memmap.hpp"
#include "tests/loader/fake_firmware.hpp"

namespace {

using loader_abi::Handoff;
using loader_abi::MemoryKind;
using K = MemoryKind;

// A region as a plain value; the defaulted equality lets whole lists be compared, so count and
// order matter as well as contents.
struct R {
    uint64_t base, len;
    MemoryKind kind;
    bool operator==(const R&) const = default;
};

// Lets gtest print a mismatch readably: base and length in hex, the kind as its decimal number.
std::ostream& operator<<(std::ostream& os, const R& r) {
    return os << std::hex << "{0x" << r.base << ", 0x" << r.len << ", " << std::dec
              << uint32_t(r.kind) << "}";
}

// Copies only the first region_count entries, so what lies in later slots never affects a
// comparison.
std::vector<R> regions(const Handoff& h) {
    std::vector<R> out;
    for (uint32_t i = 0; i < h.region_count; ++i)
        out.push_back({h.regions[i].base, h.regions[i].len, h.regions[i].kind});
    return out;
}

// A firmware that reports a descriptor stride of 0.
EFIAPI efi::Status zeroStrideMap(uint64_t* size, efi::MemoryDescriptor*, uint64_t*,
                                 uint64_t* desc_size, uint32_t*) {
    *size = 96;
    *desc_size = 0;
    // The call reports success with a size of 96, so only the stride itself can give the trouble
    // away.
    return efi::SUCCESS;
}

class MemmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        memmap::reset();
        alloc::reset();
        loader_abi::initDefault(h.get());
    }
    std::unique_ptr<Handoff> h = std::make_unique<Handoff>();
};

TEST_F(MemmapTest, EfiTypesTranslateToKinds) {
    // Loader code and data (1, 2) stay reserved because the loader's own allocations are still in
    // use at handoff, while boot services memory (3, 4) can be reclaimed. The last row is a number
    // outside the standard types and must fall back to reserved.
    const std::pair<uint32_t, MemoryKind> cases[] = {
        {0, K::reserved},
        {1, K::reserved},
        {2, K::reserved},
        {3, K::bootloader_reclaim},
        {4, K::bootloader_reclaim},
        {5, K::reserved},
        {6, K::reserved},
        {7, K::usable},
        {8, K::bad},
        {9, K::acpi_reclaim},
        {10, K::acpi_nvs},
        {11, K::mmio},
        {12, K::mmio},
        {13, K::reserved},
        {14, K::reserved},
        {15, K::reserved},
        {0x80000001, K::reserved},
    };
    for (auto [type, kind] : cases)
        EXPECT_EQ(memmap::kindOfEfiType(type), kind) << type;
}

TEST_F(MemmapTest, CarvesCutRangesAtAnyByte) {
    struct Case {
        const char* what;
        std::vector<memmap::CarveEntry> carves;
        R range;
        std::vector<R> expected;
    };
    // In the first row the range ends at 0x7200000, so the carve at 0x7300000 adds nothing. The
    // other carve ends at 0x7010018 + 0x100000 = 0x7110018, which leaves a tail of 0xeffe8 bytes.
    // Cuts are not rounded to pages, and a carved piece takes the carve's kind.
    const Case cases[] = {
        {"ramdisk inside loader data",
         {{0x7000000 + 0x300000, 0x5000, K::kernel_image}, {0x7010018, 0x100000, K::kernel_image}},
         {0x7000000, 0x200000, K::reserved},
         {{0x7000000, 0x10018, K::reserved},
          {0x7010018, 0x100000, K::kernel_image},
          {0x7110018, 0xeffe8, K::reserved}}},
        {"range wholly inside the landing area",
         {{0x1000000, 0x100000, K::kernel_image}},
         {0x1010000, 0x2000, K::reserved},
         {{0x1010000, 0x2000, K::kernel_image}}},
        {"pieces sorted by start, not list order",
         {{0x3000, 0x1000, K::kernel_image}, {0x1000, 0x1000, K::kernel_image}},
         {0, 0x5000, K::usable},
         {{0, 0x1000, K::usable},
          {0x1000, 0x1000, K::kernel_image},
          {0x2000, 0x1000, K::usable},
          {0x3000, 0x1000, K::kernel_image},
          {0x4000, 0x1000, K::usable}}},
        {"carve touching the range only at its end",
         {{0x2000, 0x1000, K::kernel_image}},
         {0, 0x2000, K::usable},
         {{0, 0x2000, K::usable}}},
        {"empty range", {}, {0x5000, 0, K::usable}, {}},
    };
    // Carves add up until memmap::reset, so both they and the region list are cleared before each
    // row.
    for (const Case& c : cases) {
        memmap::reset();
        loader_abi::initDefault(h.get());
        for (const auto& carve : c.carves)
            ASSERT_TRUE(memmap::addCarve(carve.base, carve.len, carve.kind));
        EXPECT_TRUE(memmap::addRegion(h.get(), c.range.base, c.range.len, c.range.kind));
        EXPECT_EQ(regions(*h), c.expected) << c.what;
    }
}

TEST_F(MemmapTest, TablesRefuseTheirLastPlusOne) {
    // No carve is recorded yet, so each call appends exactly one region; the holes of 0x1000 bytes
    // keep the entries from touching.
    for (uint32_t i = 0; i < loader_abi::MAX_REGIONS; ++i)
        ASSERT_TRUE(memmap::addRegion(h.get(), i * 0x2000, 0x1000, K::usable));
    EXPECT_FALSE(memmap::addRegion(h.get(), 0x10000000, 0x1000, K::usable));
    EXPECT_EQ(h->region_count, loader_abi::MAX_REGIONS);

    // These carves stay recorded when initDefault empties the region list below, which is what
    // makes the last call overflow the table while cutting a single range.
    for (uint64_t i = 0; i < memmap::MAX_CARVES; ++i)
        ASSERT_TRUE(memmap::addCarve(i, 1, K::kernel_image));
    EXPECT_FALSE(memmap::addCarve(0, 1, K::kernel_image));
    // 8208 one-byte carves inside one range: more pieces than the table holds.
    loader_abi::initDefault(h.get());
    EXPECT_FALSE(memmap::addRegion(h.get(), 0, 0x10000, K::usable));
}

TEST_F(MemmapTest, OnlyListNeighboursOfOneKindMerge) {
    // The region at 0x3000 continues the first three by address, but the reserved one stands
    // between them in the list. Those at 0x5000 and 0x7000 are list neighbours with a hole at
    // 0x6000. Neither pair may join.
    const std::vector<R> in = {
        {0x0, 0x1000, K::usable},      {0x1000, 0x1000, K::usable}, {0x2000, 0x1000, K::usable},
        {0x9000, 0x1000, K::reserved}, {0x3000, 0x1000, K::usable}, {0x4000, 0x1000, K::acpi_nvs},
        {0x5000, 0x1000, K::usable},   {0x7000, 0x1000, K::usable},
    };
    for (const R& r : in)
        ASSERT_TRUE(memmap::addRegion(h.get(), r.base, r.len, r.kind));
    // Three entries become one, so eight shrink to six and slots 6 and 7 are vacated; slot 6 held
    // the region at 0x5000 before.
    memmap::mergeRegions(h.get());
    const std::vector<R> expected = {
        {0x0, 0x3000, K::usable},      {0x9000, 0x1000, K::reserved}, {0x3000, 0x1000, K::usable},
        {0x4000, 0x1000, K::acpi_nvs}, {0x5000, 0x1000, K::usable},   {0x7000, 0x1000, K::usable},
    };
    EXPECT_EQ(regions(*h), expected);
    // Vacated slots hold their default contents again.
    EXPECT_EQ(h->regions[6].base, 0u);
    EXPECT_EQ(h->regions[6].len, 0u);
    EXPECT_EQ(h->regions[6].kind, K::reserved);
}

TEST_F(MemmapTest, OwnRangesMustStayOutOfUsableRegions) {
    ASSERT_TRUE(memmap::addRegion(h.get(), 0x100000, 0x100000, K::usable));
    ASSERT_TRUE(memmap::addRegion(h.get(), 0x200000, 0x100000, K::reserved));
    // This range starts exactly where the usable region ends (0x100000 + 0x100000), so it also
    // checks that the end is exclusive.
    ASSERT_TRUE(alloc::recordOwnRange(0x200000, 0x2000));
    EXPECT_TRUE(memmap::ownRangesClear(h.get()));
    ASSERT_TRUE(alloc::recordOwnRange(0x1ff000, 0x10)); // the usable region's last page
    EXPECT_FALSE(memmap::ownRangesClear(h.get()));
}

TEST_F(MemmapTest, FirmwareMapNumbersAreChecked) {
    fake_fw::Firmware fw(1 << 20);
    firmware::setGlobals(fw.image, &fw.st);
    // The 8-byte alignment makes the buffer_offset of 4 used below a sure misalignment.
    alignas(8) static uint8_t buffer[4096];
    fw.before = {{efi::ConventionalMemory, 0x1000, 0}}; // contributes nothing

    // The probe counts the zero-page descriptor as well as the arena, giving 2, although only the
    // arena turns into a region. Two descriptors of 48 bytes need 96, so the 48-byte buffer tried
    // afterwards is too small.
    auto probe = memmap::probeMemoryMap();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe.value.count, 2u);
    EXPECT_EQ(probe.value.descriptor_size, 48u);
    auto map = memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer), sizeof buffer);
    ASSERT_TRUE(map);
    EXPECT_TRUE(memmap::addRegionsFromMap(h.get(), map.value));
    EXPECT_EQ(regions(*h), (std::vector<R>{{fw.arenaBase(), 1 << 20, K::usable}}));
    // Too small a buffer is a failure, not a retry.
    EXPECT_FALSE(memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer), 48));

    struct Case {
        uint64_t descriptor_size;
        uint64_t buffer_offset;
        uint64_t pages;
        const char* text;
    };
    // A descriptor takes 40 bytes, so 24 is too small; 44 is large enough but not a multiple of 8.
    // In the last row 2^52 pages of 4096 bytes make 2^64, which no longer fits in 64 bits.
    const Case cases[] = {
        {0, 0, 1, "内存图描述符大小为 0"},     {24, 0, 1, "内存图描述符过小"},
        {44, 0, 1, "内存图描述符未对齐"},      {48, 4, 1, "内存图缓冲未对齐"},
        {48, 0, 1ull << 52, "内存图页数过大"},
    };
    for (const Case& c : cases) {
        fake::reset();
        loader_abi::initDefault(h.get());
        // The fake keeps a working stride of 48 in the zero case, since there the zero comes from
        // the replaced get_memory_map.
        fw.descriptor_size = c.descriptor_size == 0 ? 48 : c.descriptor_size;
        fw.before = {{efi::ReservedMemoryType, 0, c.pages}};
        // A copy, so that replacing one function pointer leaves the firmware's own table as it
        // was.
        efi::BootServices patched = fw.bs;
        if (c.descriptor_size == 0) {
            // A firmware that reports a stride of 0.
            patched.get_memory_map = zeroStrideMap;
            fw.st.boot_services = &patched;
        }
        // Reading and adding are both inside the block, so the halt may come from either step. The
        // size is cut by 8 so that the shifted buffer still ends within the array: 4 + 4088 =
        // 4092.
        EXPECT_THROW(
            {
                auto m = memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer) + c.buffer_offset,
                                               sizeof buffer - 8);
                memmap::addRegionsFromMap(h.get(), m.value);
            },
            fake::Halted)
            << c.text;
        EXPECT_EQ(fake::hw().serial(),
                  std::string("[initvorn] 装载失败：内部检查失败：") + c.text + "\r\n");
        // The copied table ends with this iteration, so the system table must stop pointing to it.
        fw.st.boot_services = &fw.bs;
    }
    // setGlobals was given pointers into fw, which is local to this test.
    firmware::reset();
}

} // namespace
