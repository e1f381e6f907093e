/*
 * Exercises reading the firmware's memory map and leaving boot services, with the answers scripted
 * through the fixture's fake firmware. readMemoryMap fills the caller's buffer and returns a view
 * of it, descriptorAt finds a record by the firmware's stride, and descriptorRange turns its pages
 * into bytes. Bad numbers from the firmware halt with a text on the serial log. The last test
 * follows exitBootServices through its retries, where each stale map has to be read again and the
 * caller's work redone.
 */
#include <gtest/gtest.h>

#include <string>

#include "efi/memmap.hpp"
#include "tests/support/firmware_fixture.hpp"

namespace {

// A firmware that reports a descriptor stride of 0.
EFIAPI efi::Status zeroStrideMap(uint64_t* size, efi::MemoryDescriptor*, uint64_t*,
                                 uint64_t* desc_size, uint32_t*) {
    *size = 96;
    *desc_size = 0;
    // The call succeeds and reports 96 bytes, so the stride is the only thing left to refuse. No
    // descriptor count can be divided out of a stride of 0.
    return efi::SUCCESS;
}

class MemmapTest : public fake_fw::FirmwareTest {};

TEST_F(MemmapTest, FirmwareMapNumbersAreChecked) {
    alignas(8) static uint8_t buffer[4096];
    fw.before = {{efi::ConventionalMemory, 0x1000, 0}}; // a range without pages

    auto probe = memmap::probeMemoryMap();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->count, 2u);
    EXPECT_EQ(probe->descriptor_size, 48u);
    auto map = memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer), sizeof buffer);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->count, 2u);
    // Ranges in fw.before precede the firmware's own arena, which therefore has index 1 here.
    const efi::MemoryDescriptor& arena = memmap::descriptorAt(*map, 1);
    EXPECT_EQ(arena.type, efi::ConventionalMemory);
    const memmap::Range r = memmap::descriptorRange(arena);
    EXPECT_EQ(r.base, fw.arenaBase());
    EXPECT_EQ(r.len, 1u << 20);
    // Too small a buffer is a failure, not a retry.
    EXPECT_FALSE(memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer), 48));

    struct Case {
        uint64_t descriptor_size;
        uint64_t buffer_offset;
        uint64_t pages;
        const char* text;
    };
    // 24 bytes cannot hold the 32 bytes of fields that are read. 44 can, but is no multiple of 8,
    // so the second record would be misaligned. Offset 4 misaligns the buffer itself. 2^52 pages *
    // 4096 = 2^64 bytes, just too many for a 64-bit length.
    const Case cases[] = {
        {0, 0, 1, "内存图描述符大小为 0"},     {24, 0, 1, "内存图描述符过小"},
        {44, 0, 1, "内存图描述符未对齐"},      {48, 4, 1, "内存图缓冲未对齐"},
        {48, 0, 1ull << 52, "内存图页数过大"},
    };
    for (const Case& c : cases) {
        fake::reset();
        // A stride of 0 is not given to the fake; it keeps 48, and zeroStrideMap answers in its
        // place.
        fw.descriptor_size = c.descriptor_size == 0 ? 48 : c.descriptor_size;
        fw.before = {{efi::ReservedMemoryType, 0, c.pages}};
        efi::BootServices patched = fw.bs;
        if (c.descriptor_size == 0) {
            patched.get_memory_map = zeroStrideMap;
            fw.st.boot_services = &patched;
        }
        // The whole chain sits inside the check because the page count is first turned into bytes
        // by descriptorRange, after the map itself was accepted. The size is 8 less than the
        // buffer's so that a start at offset 4 still ends inside it: 4 + 4088 = 4092.
        EXPECT_THROW(
            {
                auto m = memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer) + c.buffer_offset,
                                               sizeof buffer - 8);
                memmap::descriptorRange(memmap::descriptorAt(*m, 0));
            },
            fake::Halted)
            << c.text;
        EXPECT_EQ(fake::hw().serial(),
                  std::string("[initvorn] 装载失败：内部检查失败：") + c.text + "\r\n");
        // The patched table is local to this iteration, so the system table must stop pointing at
        // it before it goes out of scope.
        fw.st.boot_services = &fw.bs;
    }
}

TEST_F(MemmapTest, EveryStrideThatHoldsTheFieldsReadIsAccepted) {
    // Firmware may cut its descriptors down to the fields this code reads
    // (32 bytes: type, start, virtual start, page count), or pad them; the
    // stride is the firmware's, whatever the record's size here.
    alignas(8) static uint8_t buffer[4096];
    for (const uint64_t stride : {uint64_t{32}, uint64_t{40}, uint64_t{48}, uint64_t{64}}) {
        fake::reset();
        fw.descriptor_size = stride;
        fw.before = {{efi::ACPIReclaimMemory, 0x9000, 3}, {efi::ConventionalMemory, 0x100000, 16}};
        fw.after = {{efi::MemoryMappedIO, 0xFEC00000, 1}};
        // Taking the expected list from the fake includes the arena it adds between the scripted
        // ranges.
        const std::vector<fake_fw::Descriptor> want = fw.descriptors();
        auto map = memmap::readMemoryMap(reinterpret_cast<uint64_t>(buffer), sizeof buffer);
        ASSERT_TRUE(map) << stride;
        EXPECT_EQ(map->descriptor_size, stride);
        ASSERT_EQ(map->count, want.size()) << stride;
        for (uint64_t i = 0; i < want.size(); ++i) {
            const efi::MemoryDescriptor& d = memmap::descriptorAt(*map, i);
            const memmap::Range r = memmap::descriptorRange(d);
            EXPECT_EQ(d.type, want[i].type) << stride << " #" << i;
            EXPECT_EQ(r.base, want[i].base) << stride << " #" << i;
            EXPECT_EQ(r.len, want[i].pages * 4096) << stride << " #" << i;
        }
        EXPECT_EQ(fake::hw().serial(), "") << stride;
    }
}

// What the caller's rebuild saw: the key of the reading it was called after.
struct Rebuilds {
    std::vector<uint64_t> keys;
    // Points at the view that exitBootServices updates in place, so the callback sees the key of
    // the current reading.
    const memmap::MemoryMapView* map = nullptr;
};

TEST_F(MemmapTest, ExitRereadsAStaleMapAndRebuildsUpToTheLastAttempt) {
    using memmap::EXIT_ATTEMPTS;
    struct Case {
        const char* what;
        uint64_t refusals;
        efi::Status exit_status;
        bool exited;
        uint64_t exit_calls;
    };
    // With EXIT_ATTEMPTS - 1 refusals the last permitted call succeeds; one refusal more uses up
    // the attempts. An error other than a stale map ends the loop after a single call.
    const Case cases[] = {
        {"accepted at once", 0, efi::SUCCESS, true, 1},
        {"refused up to the last attempt", EXIT_ATTEMPTS - 1, efi::SUCCESS, true, EXIT_ATTEMPTS},
        {"refused at every attempt", EXIT_ATTEMPTS, efi::SUCCESS, false, EXIT_ATTEMPTS},
        {"another failure is not retried", 0, efi::DEVICE_ERROR, false, 1},
    };
    for (const Case& c : cases) {
        fake_fw::Installed machine;
        fake_fw::Firmware& f = machine.fw;
        f.exit_refusals = c.refusals;
        f.exit_status = c.exit_status;
        const memmap::FirstReading first = memmap::readFirstMemoryMap();
        // A copy is handed over for updating, and first.map keeps the original key for the
        // comparison below.
        memmap::MemoryMapView map = first.map;
        Rebuilds seen;
        seen.map = &map;
        // The callback captures nothing and reaches its state through the context pointer alone.
        auto rebuild = [](void* context) {
            auto* s = static_cast<Rebuilds*>(context);
            s->keys.push_back(s->map->map_key);
        };
        bool halted = false;
        try {
            memmap::exitBootServices(map, first.capacity, rebuild, &seen);
        } catch (const fake::Halted&) {
            halted = true;
        }
        EXPECT_EQ(f.exited, c.exited) << c.what;
        // There is no third outcome: the call either leaves boot services or halts, and does not
        // return with them still running.
        EXPECT_EQ(halted, !c.exited) << c.what;
        EXPECT_EQ(f.exit_calls, c.exit_calls) << c.what;
        // One rebuild after each refusal that is followed by another attempt,
        // each from a reading with the firmware's new key.
        const uint64_t rebuilds = c.exit_status == efi::SUCCESS ? c.exit_calls - 1 : 0;
        ASSERT_EQ(seen.keys.size(), rebuilds) << c.what;
        for (uint64_t k : seen.keys)
            EXPECT_NE(k, first.map.map_key) << c.what;
        if (c.exited)
            EXPECT_EQ(map.map_key, f.map_key) << c.what;
        else
            EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：退出引导服务失败\r\n") << c.what;
    }
}

} // namespace
