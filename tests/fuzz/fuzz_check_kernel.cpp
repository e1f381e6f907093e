// The kernel-file check on arbitrary bytes; an accepted small image is also
// copied, so the copy's bounds are exercised with the plan the check made.
// Each input is tried as it is and once more with a plausible ELF64 x86-64
// executable header stamped over it, so the program-header walk is reached
// without a starting corpus.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "efi/kernel_image.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

void checkAndCopy(const uint8_t* data, size_t size) {
    fake::reset();
    try {
        auto checked = kernel_image::checkKernel(data, size);
        if (!checked.ok || checked.plan.image_size > (1u << 20))
            return;
        const auto& plan = checked.plan;
        if (plan.segment_count == 0 || plan.segment_count > kernel_image::MAX_SEGMENTS ||
            plan.image_size % 4096 != 0 || plan.virt_base % 4096 != 0 ||
            plan.image_size < plan.virt_end - plan.virt_base)
            __builtin_trap();
        std::vector<uint8_t> landing(plan.image_size);
        auto landing_addr = reinterpret_cast<uint64_t>(landing.data());
        auto copied = kernel_image::copySegments(data, size, plan, landing_addr, landing.size());
        if (!copied.ok || copied.plan.phys_base != landing_addr)
            __builtin_trap();
    } catch (const fake::Halted&) {
        // An overflowing sum in the file's numbers: the loader stops by design.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkAndCopy(data, size);
    if (size < 64)
        return 0;
    std::vector<uint8_t> stamped(data, data + size);
    const uint8_t header[] = {0x7F, 'E', 'L', 'F', 2};
    for (size_t i = 0; i < sizeof header; ++i)
        stamped[i] = header[i];
    stamped[16] = 2; // ET_EXEC
    stamped[17] = 0;
    stamped[18] = 62; // EM_X86_64
    stamped[19] = 0;
    // Program headers somewhere in the first 256 bytes, 56 to 64 bytes apart.
    for (size_t i = 33; i < 40; ++i)
        stamped[i] = 0;
    stamped[54] = static_cast<uint8_t>(56 + stamped[54] % 9);
    stamped[55] = 0;
    stamped[57] = 0;
    checkAndCopy(stamped.data(), stamped.size());
    return 0;
}
