// Host stand-ins for vornboot's machine steps: the switch into the kernel
// throws what it was asked to do, the processor start records its plan.
#pragma once

#include <cstdint>
#include <vector>

#include "bootmgr/aps.hpp"
#include "bootmgr/handover.hpp"

namespace fake_machine {

struct HandedOver {
    handover::Plan plan;
};

struct Record {
    bool installed = false;
    aps::Plan aps;
    uint64_t started = 0; // startAll calls
};

Record& record();
// Back to an empty record (each test's fresh instance).
void reset();

} // namespace fake_machine
