// keltkrnl-stamp.elf: the product kernel plus three time stamp counter
// readings for ./vorn bench. The counter as read first thing on entry, printed
// right after the first line ("bench: tsc_kernel_entry="); the ticks the
// physical frames' stage took (pmm::init and its line, interrupts off, so no
// halt among them) and the ticks mp::start took from its call until every
// released processor had reported in, both printed once start-up is done
// ("bench: tsc_frames=", "bench: tsc_mp_start_to_online=").
#include <stdint.h>

#include "hal/time/tsc.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"

namespace {

uint64_t entry_tsc = 0;
uint64_t frames_start_tsc = 0;
uint64_t frames_end_tsc = 0;
uint64_t mp_start_tsc = 0;
uint64_t mp_online_tsc = 0;

void takeEntry() { entry_tsc = tsc::read(); }
void printEntry() { klog::print("[orik] bench: tsc_kernel_entry={}\r\n", entry_tsc); }
void takeFramesStart() { frames_start_tsc = tsc::read(); }
void takeFramesEnd() { frames_end_tsc = tsc::read(); }
void takeMpStart() { mp_start_tsc = tsc::read(); }
void takeMpOnline() { mp_online_tsc = tsc::read(); }
void printStartUpSpans() {
    klog::print("[orik] bench: tsc_frames={}\r\n", frames_end_tsc - frames_start_tsc);
    klog::print("[orik] bench: tsc_mp_start_to_online={}\r\n", mp_online_tsc - mp_start_tsc);
}

} // namespace

kelt::Hooks kelt::hooks = {.at_entry = &takeEntry,
                           .after_first_line = &printEntry,
                           .before_frames = &takeFramesStart,
                           .after_frames = &takeFramesEnd,
                           .before_processors = &takeMpStart,
                           .after_processors = &takeMpOnline,
                           .after_start_up = &printStartUpSpans};
