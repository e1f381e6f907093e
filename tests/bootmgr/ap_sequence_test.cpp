// vornboot waking the other processors (bootmgr/aps_wake.cpp) against a
// recording local APIC and clock that stand in for hal's: the commands and
// the waits in their order, and fake processors that leave their wait for
// the start-up command on the first one (as QEMU's do), only on the second
// (as some real ones do), or never.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootmgr/aps.hpp"
#include "hal/intr/lapic_boot.hpp"
#include "hal/time/pit.hpp"
#include "tests/support/hex.hpp"

namespace {

constexpr uint64_t PAGE = 0x9F000;

// What the boot manager asked of the APIC and the clock, in order.
std::vector<std::string> events;

// A processor of the fake machine. After an INIT it waits for a start-up
// command; the `starts_on`-th one brings it up (0: none does), and it parks
// while the bootstrap processor next waits.
struct FakeCpu {
    uint32_t lapic_id;
    int starts_on;
    int startups = 0;
    bool waiting = false, running = false, parked = false;
};
std::vector<FakeCpu> machine;
uint64_t parked_count = 0; // the counter parked processors raise

FakeCpu* cpuWithId(uint32_t id) {
    for (FakeCpu& c : machine)
        if (c.lapic_id == id)
            return &c;
    return nullptr;
}

} // namespace

namespace lapic {

void sendInit(uint32_t id) {
    events.push_back("INIT " + std::to_string(id));
    if (FakeCpu* c = cpuWithId(id)) {
        c->waiting = true;
        c->running = false;
        c->startups = 0;
    }
}

void sendStartup(uint32_t id, uint64_t page) {
    events.push_back("SIPI " + std::to_string(id) + " " + hexfmt::hexShort(page));
    FakeCpu* c = cpuWithId(id);
    if (c == nullptr || !c->waiting)
        return; // a processor not waiting for one ignores it
    if (++c->startups == c->starts_on) {
        c->waiting = false;
        c->running = true;
    }
}

} // namespace lapic

namespace pit {

void delayUs(uint64_t us) {
    events.push_back("wait " + std::to_string(us));
    for (FakeCpu& c : machine)
        if (c.running && !c.parked) {
            c.parked = true;
            ++parked_count;
        }
}

} // namespace pit

namespace aps {

volatile uint64_t* parkedCounter(const Plan&) { return &parked_count; }

} // namespace aps

namespace {

// Wakes the listed processors (the bootstrap one is `bsp`); how many parked.
uint64_t wake(const std::vector<FakeCpu>& cpus, uint32_t bsp) {
    events.clear();
    machine = cpus;
    parked_count = 0;
    std::vector<limine::MpInfo> infos(cpus.size());
    std::vector<limine::MpInfo*> list;
    for (size_t i = 0; i < cpus.size(); ++i) {
        infos[i].lapic_id = cpus[i].lapic_id;
        list.push_back(&infos[i]);
    }
    aps::Plan plan;
    plan.page = PAGE;
    plan.cpu_count = cpus.size();
    return aps::startAll(plan, list.data(), bsp);
}

std::vector<std::string> upToSecondStartup(uint32_t id) {
    const std::string n = std::to_string(id);
    return {"INIT " + n, "wait 10000", "SIPI " + n + " 0x9f000", "wait 200"};
}

TEST(ApSequence, InitThenStartupAndASecondOnlyForAProcessorThatHasNotParked) {
    struct Case {
        const char* what;
        int starts_on;
        std::vector<std::string> after_first; // after INIT, 10 ms, start-up, 200 us
        uint64_t parked;
    };
    std::vector<std::string> never = {"SIPI 1 0x9f000"};
    for (uint64_t i = 0; i < aps::PARK_WAIT_STEPS; ++i)
        never.push_back("wait 100");
    const Case cases[] = {
        {"starts on the first start-up command", 1, {}, 1},
        {"starts only on the second", 2, {"SIPI 1 0x9f000", "wait 100"}, 1},
        {"never starts: waited for within a bound", 0, never, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wake({{0, 1}, {1, c.starts_on}}, 0), c.parked) << c.what;
        std::vector<std::string> expected = upToSecondStartup(1);
        expected.insert(expected.end(), c.after_first.begin(), c.after_first.end());
        EXPECT_EQ(events, expected) << c.what;
    }
}

TEST(ApSequence, EveryOtherProcessorInListOrderTheBootstrapOneNever) {
    // The bootstrap processor (4) listed second; 9 needs the second command.
    EXPECT_EQ(wake({{7, 1}, {4, 1}, {9, 2}, {2, 1}}, 4), 3u);
    std::vector<std::string> expected = upToSecondStartup(7);
    for (const std::string& e : upToSecondStartup(9))
        expected.push_back(e);
    expected.insert(expected.end(), {"SIPI 9 0x9f000", "wait 100"});
    for (const std::string& e : upToSecondStartup(2))
        expected.push_back(e);
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(machine[1].running);
}

} // namespace
