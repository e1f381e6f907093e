// Releasing the application processors, with a scripted MP response; the
// wait loop's pause lets "released" processors report in.
#include <gtest/gtest.h>

#include <vector>

#include "boot/limine/requests.hpp"
#include "hal/cpu/cpuvars.hpp"
#include "hal/cpu/msr.hpp"
#include "hal/intr/lapic.hpp"
#include "hal/smp/mp.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

// How many released processors report in while the bootstrap one waits, and
// how often it paused.
int arrivals_pending = 0;
uint64_t pauses = 0;

struct MpFixture {
    std::vector<limine::MpInfo> infos;
    std::vector<limine::MpInfo*> ptrs;
    limine::MpResponse response{};

    MpFixture(std::vector<uint32_t> lapic_ids, uint32_t bsp) {
        infos.resize(lapic_ids.size());
        for (size_t i = 0; i < lapic_ids.size(); ++i) {
            infos[i] = {};
            infos[i].processor_id = static_cast<uint32_t>(i);
            infos[i].lapic_id = lapic_ids[i];
            ptrs.push_back(&infos[i]);
        }
        response.bsp_lapic_id = bsp;
        response.cpu_count = lapic_ids.size();
        response.cpus = ptrs.data();
        requests::mp_request.response = &response;
    }

    std::vector<uint64_t> releasedSlots() const {
        std::vector<uint64_t> slots;
        for (const auto& info : infos)
            slots.push_back(info.goto_address != nullptr ? info.extra_argument : 0);
        return slots;
    }
};

class MpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        requests::reset();
        mp::reset();
        arrivals_pending = 0;
        pauses = 0;
    }
    void TearDown() override { requests::reset(); }
};

TEST_F(MpTest, WithoutAnMpResponseOnlyTheBootProcessorRuns) {
    EXPECT_EQ(mp::start(), 1u);
    EXPECT_EQ(mp::bspLapicId(), 0u);
    EXPECT_EQ(mp::reportedCpuCount(), 1u);
    EXPECT_EQ(pauses, 0u);
}

TEST_F(MpTest, ReleasesEveryOtherListedProcessorWithItsOwnSlot) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t bsp;
        std::vector<uint64_t> slots; // 0: not released
        uint64_t online;
    };
    const Case cases[] = {
        // The bootstrap processor first: the others get slots 1, 2, 3.
        {{0, 1, 2, 3}, 0, {0, 1, 2, 3}, 4},
        // Listed elsewhere: nobody else may be given its slot 0.
        {{4, 5, 0, 6}, 0, {1, 2, 0, 3}, 4},
        // Twelve listed: only the first eight entries are considered.
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0}, 8},
        // The bootstrap processor ninth: seven join it, the eighth entry would
        // need a ninth per-CPU block and stays parked.
        {{1, 2, 3, 4, 5, 6, 7, 8, 0}, 0, {1, 2, 3, 4, 5, 6, 7, 0, 0}, 8},
        // Eighth: the first seven join it.
        {{1, 2, 3, 4, 5, 6, 7, 0, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 0, 0}, 8},
        // Alone.
        {{7}, 7, {0}, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        MpFixture f(c.ids, c.bsp);
        arrivals_pending = static_cast<int>(c.online) - 1;
        EXPECT_EQ(mp::start(), c.online);
        EXPECT_EQ(f.releasedSlots(), c.slots);
        for (const auto& info : f.infos)
            if (info.goto_address != nullptr)
                EXPECT_EQ(info.goto_address, &mp::mpApEntry);
        EXPECT_EQ(mp::bspLapicId(), c.bsp);
        EXPECT_EQ(mp::reportedCpuCount(), c.ids.size());
        for (uint64_t slot : f.releasedSlots())
            EXPECT_LT(slot, cpuvars::MAX_CPUS);
    }
}

TEST_F(MpTest, GivesUpOnProcessorsThatNeverArrive) {
    MpFixture f({0, 1, 2}, 0);
    arrivals_pending = 1; // one of the two never reports in
    EXPECT_EQ(mp::start(), 2u);
    EXPECT_EQ(pauses, mp::SPIN_LIMIT);
}

// The kernel's APIC page mapped (in simulated memory the caller holds), then
// the processor as the boot manager hands it over (x2APIC on, EFER without
// NXE, NX available).
void handedOverProcessor() {
    mmtest::freeFrames(0x100000, 8 * mmtest::PAGE);
    lapic::reset();
    fake::hw().msrs[msr::APIC_BASE] = 0xFEE00900;
    ASSERT_TRUE(lapic::init(mmtest::zeroedFrame()).has_value());

    fake::hw().msrs[msr::APIC_BASE] = 0xFEE00C00;
    fake::hw().msrs[msr::EFER] = 0x500;
    fake::hw().cpuid_ext0 = {0x80000008, 0, 0, 0};
    fake::hw().cpuid_ext1 = {0, 0, 0, 1u << 20};
    fake::hw().mmio_writes.clear();
    fake::hw().mmio32[lapic::baseVirt() + lapic::OFF_ID] = 7u << 24;
}

// A released processor sets up its own state: EFER.NXE (the shared kernel
// half holds no-execute entries), its descriptor tables in its own slot and
// its APIC in xAPIC mode, even when the firmware left it in x2APIC mode.
TEST_F(MpTest, AReleasedProcessorSetsUpItsOwnStateAndHalts) {
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    handedOverProcessor();
    // Released fourth, so in slot 3, while two others report in.
    MpFixture listed({0, 1, 2, 9}, 0);
    arrivals_pending = 2;
    EXPECT_EQ(mp::start(), 3u);
    limine::MpInfo& info = listed.infos[3];
    ASSERT_EQ(info.extra_argument, 3u);
    EXPECT_FALSE(mp::lapicIdOf(3).has_value());
    EXPECT_THROW(mp::mpApEntry(&info), fake::Halted);
    // The APIC id it was listed and released by, under its slot, once it
    // has reported in; not for the slots whose processors never ran.
    EXPECT_EQ(mp::lapicIdOf(3), 9u);
    EXPECT_FALSE(mp::lapicIdOf(2).has_value());

    EXPECT_EQ(fake::hw().msrs[msr::EFER], 0xD00u);
    EXPECT_EQ(fake::hw().msrs[msr::APIC_BASE], 0xFEE00800u);
    EXPECT_EQ(cpuvars::currentId(), 3u);
    EXPECT_EQ(fake::hw().mmio_writes,
              (std::vector<std::pair<uint64_t, uint32_t>>{{lapic::baseVirt() + 0xF0, 0x1FF}}));
    EXPECT_FALSE(fake::hw().interrupts_enabled);
    // It was counted.
    EXPECT_EQ(mp::onlineCount(), 4u);
    lapic::reset();
}

// Online means its APIC is on: a processor that stops before its APIC is
// enabled (here at the check that the register page is mapped, in
// lapic::enableLocal) has not been counted.
TEST_F(MpTest, AProcessorIsCountedOnlyOnceItsApicIsEnabled) {
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    handedOverProcessor();
    lapic::reset();
    limine::MpInfo info{};
    info.extra_argument = 2;
    EXPECT_THROW(mp::mpApEntry(&info), fake::Trapped);
    EXPECT_EQ(fake::hw().msrs[msr::APIC_BASE], 0xFEE00800u); // globally enabled already
    EXPECT_TRUE(fake::hw().mmio_writes.empty());
    MpFixture f({0}, 0);
    EXPECT_EQ(mp::start(), 1u);
}

} // namespace

namespace mp {

void pause() {
    ++pauses;
    if (arrivals_pending > 0) {
        --arrivals_pending;
        reportOnline();
    }
}

} // namespace mp
