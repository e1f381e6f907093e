#include "lib/check.hpp"

namespace check {

void fail() { __builtin_trap(); }

} // namespace check
