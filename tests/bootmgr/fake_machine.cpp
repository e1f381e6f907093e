/*
 * Ends a boot under test in a catchable exception and keeps its processor start in one static
 * record, which lasts until reset() clears it.
 */
#include "tests/bootmgr/fake_machine.hpp"

namespace fake_machine {

Record& record() {
    static Record r;
    return r;
}

void reset() { record() = Record{}; }

} // namespace fake_machine

namespace handover {

uint64_t codeSize() { return 0x100; }

void enterKernel(const Plan& plan) { throw fake_machine::HandedOver{plan}; }

} // namespace handover

namespace aps {

uint64_t codeSize() { return 0x200; }

void install(const Plan& plan) {
    fake_machine::record().installed = true;
    fake_machine::record().aps = plan;
}

// Reports all but the bootstrap processor parked: 3 for 4.
uint64_t startAll(const Plan& plan, limine::MpInfo* const*, uint32_t) {
    ++fake_machine::record().started;
    return plan.cpu_count - 1;
}

} // namespace aps
