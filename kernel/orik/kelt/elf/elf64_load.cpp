/*
 * Carries out a plan in two passes: the page runs are mapped onto zeroed frames, then the pieces'
 * file bytes are written over them. The entry points that take raw image data decode into a local
 * plan and place it at once, because its runs and pieces sit in a workspace that the next decode
 * reuses.
 */
#include "kernel/orik/kelt/elf/elf64_load.hpp"

#include "hal/mem/hhdm.hpp"
#include "hal/mem/ptwalk.hpp"
#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/mm/pmm.hpp"
#include "lib/check.hpp"
#include "lib/page.hpp"

namespace elf64 {

namespace {

Result<Image> placePlanned(vmm::AddressSpace aspace, const Plan& plan, Status planned) {
    // After a failed decode the plan may be unset or half laid out, so none of it is read.
    if (!planned.ok())
        return planned.error();
    return place(aspace, plan);
}

} // namespace

uint64_t pageFlags(uint32_t p_flags) {
    uint64_t flags = ptwalk::PTE_USER;
    if (p_flags & PF_W)
        flags |= ptwalk::PTE_WRITE;
    // Execution is denied by a set bit: flags 6 (PF_R and PF_W) give user, write and NX, while 5
    // (PF_R and PF_X) gives the user bit alone.
    if (!(p_flags & PF_X))
        flags |= ptwalk::PTE_NX;
    return flags;
}

Result<Image> place(vmm::AddressSpace aspace, const Plan& plan) {
    // Its runs and pieces are those of the last decode.
    KCHECK(current(plan));
    for (size_t i = 0; i < plan.run_count; ++i) {
        const PageRun& run = plan.runs[i];
        const uint64_t flags = pageFlags(run.flags);
        for (uint64_t page = run.start; page < run.end; page += PAGE_SIZE) {
            const std::optional<uint64_t> frame = pmm::allocFrame();
            if (!frame)
                return Error::OutOfMemory;
            // No piece covers zero tails and gaps, so their zeros come from here.
            __builtin_memset(hhdm::at<uint8_t>(*frame), 0, PAGE_SIZE);
            const Status mapped = vmm::mapPage(aspace, page, *frame, flags);
            if (!mapped.ok())
                return mapped.error();
        }
    }
    // All runs are mapped by now, as one piece may cross from one run into the next.
    for (size_t i = 0; i < plan.piece_count; ++i) {
        const Piece& piece = plan.pieces[i];
        if (!dynlink::writeUser(aspace, piece.vaddr, piece.file.ptr, piece.file.len))
            return Error::MapFailed;
    }
    return plan.image;
}

Result<Image> load(vmm::AddressSpace aspace, Text data) {
    Plan plan;
    // The argument planLoad fills the plan before the body of placePlanned reads it through its
    // reference.
    return placePlanned(aspace, plan, planLoad(data, plan));
}

Result<Image> loadShared(vmm::AddressSpace aspace, uint64_t base, Text data) {
    Plan plan;
    return placePlanned(aspace, plan, planLoadShared(data, base, plan));
}

} // namespace elf64
