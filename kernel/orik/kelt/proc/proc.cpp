// Until program loading lands no ramdisk is registered, so every spawn
// answers NoPrograms. Replace this file with the program loader.
#include "kernel/orik/kelt/proc/proc.hpp"

namespace proc {

Result<Loaded> spawnProgram(Text) { return Error::NoPrograms; }

} // namespace proc
