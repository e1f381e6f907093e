// The system-call dispatcher: turns a saved system-call frame into a result.
// Call number in RAX, arguments in RDI, RSI, RDX; the result replaces RAX and
// is a non-negative value or a negated error number. Every unimplemented
// number answers -ENOSYS and is named once on the log.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/cpu/frame.hpp"
#include "lib/error.hpp"
#include "lib/text.hpp"
#include "syscall_handlers.hpp"
#include "syscall_ids.hpp"

namespace dispatch {

// The error numbers, as the dispatcher returns them (negated). A host C
// library defines the same names as macros; keep them out of the way here so
// the header works in any include order.
#pragma push_macro("ENOENT")
#pragma push_macro("EAGAIN")
#pragma push_macro("ENOMEM")
#pragma push_macro("EFAULT")
#pragma push_macro("EINVAL")
#pragma push_macro("ENOSYS")
#undef ENOENT
#undef EAGAIN
#undef ENOMEM
#undef EFAULT
#undef EINVAL
#undef ENOSYS
constexpr int64_t ENOENT = syscall_ids::E_NOENT;
constexpr int64_t EAGAIN = syscall_ids::E_AGAIN;
constexpr int64_t ENOMEM = syscall_ids::E_NOMEM;
constexpr int64_t EFAULT = syscall_ids::E_FAULT;
constexpr int64_t EINVAL = syscall_ids::E_INVAL;
constexpr int64_t ENOSYS = syscall_ids::E_NOSYS;
#pragma pop_macro("ENOSYS")
#pragma pop_macro("EINVAL")
#pragma pop_macro("EFAULT")
#pragma pop_macro("ENOMEM")
#pragma pop_macro("EAGAIN")
#pragma pop_macro("ENOENT")

// Distinct unimplemented numbers remembered for the once-only report. Once
// all are used, a new number is reported on every occurrence.
constexpr uint64_t REPORT_SLOTS = 64;

// Nanoseconds per timer tick (10 ms).
constexpr uint64_t NS_PER_TICK = 10 * 1000 * 1000;

// Logs "[orik] syscall: 未实现 id=" and the number's name (ours, else
// FreeBSD's, else the number in hexadecimal), once per number.
void reportUnknown(uint64_t n);

// The name of call `n`: ours, else FreeBSD's; absent for a number neither
// names.
std::optional<Text> callName(uint64_t n);

// The unimplemented numbers called so far, in the order they first came (at
// most REPORT_SLOTS), each with how often it was called.
struct UnknownCall {
    uint64_t number;
    uint64_t calls;
};
uint64_t unknownCount();
UnknownCall unknownCall(uint64_t i);

// Start-up check: THREAD_SELF, THREAD_YIELD and a THREAD_SPAWN from an
// unmapped user address give the expected results. Leaves the yield request
// set; the first tick consumes it.
bool selfTest();

// Start-up: selfTest, then "[orik] syscall: dispatch self-test ok", or stop
// with "syscall: 分发器自检失败".
void selfTestStage();

// The handlers are declared in the generated syscall_handlers.hpp, one per
// implemented call of syscall_ids.tsv; their arguments are exactly what the
// caller put in its registers.

// The result a failed spawn gives its caller.
int64_t spawnErrorResult(Error e);

// FreeBSD's name for call `n` in `table` (`count` entries): absent at or
// above UPSTREAM_MAX or `count`, and for a missing or empty entry.
std::optional<Text> upstreamName(uint64_t n, const char* const* table, uint64_t count);

// Forgets every reported number (each test's fresh instance; the kernel
// never resets the report memory).
void reset();

} // namespace dispatch

// Called by the system-call entry stub with the saved frame, and by selfTest.
extern "C" void syscallDispatch(Frame* frame);
