// The kernel file check and its placement: the boot programs do not relocate
// the kernel, they copy the loadable segments into one contiguous landing area
// so the image keeps its internal layout, and map the linked addresses onto it.
#pragma once

#include <stdint.h>

#include "efi/errors.hpp"

namespace kernel_image {

constexpr uint64_t MAX_SEGMENTS = 8;

struct KernelPlan {
    uint64_t entry = 0;      // e_entry, taken as is
    uint64_t virt_base = 0;  // lowest p_vaddr of the loadable segments
    uint64_t virt_end = 0;   // highest p_vaddr + p_memsz
    uint64_t phys_base = 0;  // landing area; 0 until copySegments
    uint64_t image_size = 0; // virt_end - virt_base, whole pages
    uint64_t segment_count = 0;
};

struct CheckResult {
    bool ok = false;
    errors::Error error = errors::Error::Unexpected; // when !ok
    KernelPlan plan;                                 // when ok
};

// Validates the ELF64 executable in file[0, len) and works out its plan. Pure
// computation; only an arithmetic overflow in the file's numbers stops the
// program (an internal fault).
CheckResult checkKernel(const uint8_t* file, uint64_t len);

// Copies every loadable segment of a checked file to landing + (p_vaddr -
// virt_base) and zero-fills its memory tail; sets plan.phys_base. BadHeader
// when the landing area is shorter than image_size. Bytes between segments
// are left as they are.
CheckResult copySegments(const uint8_t* file, uint64_t len, KernelPlan plan, uint64_t landing,
                         uint64_t landing_len);

// Both boot programs' placement stage: checkKernel, landing pages from the
// firmware, copySegments; the plan with phys_base set. A file that is not a
// kernel stops the program with tag() + " 内核映像不合规：" + the error's name,
// landing pages it cannot have or fill with serial::fatal.
KernelPlan place(const uint8_t* file, uint64_t len);

} // namespace kernel_image
