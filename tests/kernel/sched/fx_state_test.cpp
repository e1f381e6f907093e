#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "hal/cpu/x86_tables.hpp"
#include "tests/support/sched_fixture.hpp"

namespace {

using Image = std::array<uint8_t, x86::FX_AREA_BYTES>;

Image defaultImage() {
    Image img{};
    img[0] = 0x7F; // FCW 0x037F
    img[1] = 0x03;
    img[24] = 0x80; // MXCSR 0x1F80
    img[25] = 0x1F;
    return img;
}

Image filled(uint8_t v) {
    Image img;
    img.fill(v);
    return img;
}

Image areaOf(uint32_t slot) {
    Image img;
    std::memcpy(img.data(), sched::fxArea(slot), img.size());
    return img;
}

class FxStateTest : public schedtest::SchedFixture {
  protected:
    static Image& live() { return fake::hw().fx_live; }
    static std::vector<fake::FxOp>& ops() { return fake::hw().fx_ops; }

    // Ticks until the running task changes (at most one quantum).
    void switchAway() {
        for (uint32_t i = 0; i < sched::QUANTUM; ++i)
            if (tick())
                return;
        ADD_FAILURE() << "no switch within a quantum";
    }
    static void expectOps(std::vector<std::pair<fake::FxOp::Kind, uint32_t>> want,
                          const char* what) {
        ASSERT_EQ(ops().size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(ops()[i].kind, want[i].first) << what << " #" << i;
            EXPECT_EQ(ops()[i].area, sched::fxArea(want[i].second)) << what << " #" << i;
        }
    }
};

TEST_F(FxStateTest, AreasAreAlignedAndNewTasksStartFromTheDefaultImage) {
    for (uint32_t s = 0; s < sched::MAX_TASKS; ++s) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sched::fxArea(s)) % 16, 0u) << s;
        if (s > 0)
            EXPECT_GE(sched::fxArea(s) - sched::fxArea(s - 1), 512) << s;
    }
    initSched();
    spawn();
    EXPECT_EQ(areaOf(1), defaultImage());
}

TEST_F(FxStateTest, InitKeepsTheStartUpRegisters) {
    live() = filled(0x5C);
    sched::init();
    EXPECT_EQ(live(), filled(0x5C));
    expectOps({{fake::FxOp::save, 0}, {fake::FxOp::restore, 0}}, "self-switch");
}

TEST_F(FxStateTest, EachTaskGetsItsOwnRegistersBack) {
    live() = filled(0x00);
    initSched();
    spawn();
    spawn();

    switchAway(); // 0 -> 1
    expectOps({{fake::FxOp::save, 0}, {fake::FxOp::restore, 1}}, "0 -> 1");
    EXPECT_EQ(live(), defaultImage()) << "a new task starts clean";
    live() = filled(0xA1);

    clearLogs();
    switchAway(); // 1 -> 2
    expectOps({{fake::FxOp::save, 1}, {fake::FxOp::restore, 2}}, "1 -> 2");
    EXPECT_EQ(live(), defaultImage());
    live() = filled(0xB2);

    switchAway(); // 2 -> 0
    EXPECT_EQ(live(), filled(0x00));
    live() = filled(0x0F);
    switchAway(); // 0 -> 1
    EXPECT_EQ(live(), filled(0xA1));
    switchAway(); // 1 -> 2
    EXPECT_EQ(live(), filled(0xB2));
    switchAway(); // 2 -> 0
    EXPECT_EQ(live(), filled(0x0F));
}

TEST_F(FxStateTest, AnExitedTaskIsNotSavedAndItsSlotStartsClean) {
    initSched();
    spawn();
    switchAway(); // 0 -> 1
    live() = filled(0xEE);
    clearLogs();
    exitCurrent(3);
    expectOps({{fake::FxOp::restore, 0}}, "exit");
    EXPECT_NE(areaOf(1), filled(0xEE));
    spawn();
    EXPECT_EQ(areaOf(1), defaultImage());
}

} // namespace
