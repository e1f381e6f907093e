#include "hal/smp/mp.hpp"

namespace mp {

void pause() { asm volatile("pause"); }

} // namespace mp
