// keltkrnl-tasks.elf: once start-up is done, two ring-3 tasks (vector_task.S)
// that each keep a value in a vector register across many preemptions.
#include <stdint.h>

#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/tests/rawtask.hpp"
#include "messages.hpp"

extern "C" const uint8_t vectorTaskStart[];
extern "C" const uint8_t vectorTaskEnd[];

namespace {

void startTasks() {
    for (int i = 0; i < 2; ++i)
        if (!rawtask::spawn(vectorTaskStart, vectorTaskEnd).ok())
            klog::panic(msg::PANIC_TEST_TASK);
}

} // namespace

kelt::Hooks kelt::hooks = {.after_start_up = &startTasks};
