/*
 * Turns an ELF kernel file in memory into an image laid out for running. place drives it:
 * checkKernel validates the headers and computes the address span, one page block of that size is
 * allocated, and copySegments fills it. The KernelPlan carries the span from the check to the
 * copy, so both must be given the same unchanged file.
 */
#include "efi/kernel_image.hpp"

#include "efi/alloc.hpp"
#include "efi/serial.hpp"
#include "lib/elf.hpp"
#include "lib/page.hpp"
#include "messages.hpp"

namespace kernel_image {

using errors::Error;

namespace {

constexpr uint64_t PAGE_MASK = PAGE_SIZE - 1;

CheckResult fail(Error e) { return CheckResult{false, e, {}}; }

Text fileText(const uint8_t* file, uint64_t len) {
    return Text(reinterpret_cast<const char*>(file), len);
}

// The loader ignores every program header but PT_LOAD with p_memsz != 0.
bool loadable(const elf::ProgramHeader& ph) { return ph.type == elf::PT_LOAD && ph.memsz != 0; }

// Program header `index`, found when it lies inside the file; an offset that
// wraps stops the loader.
std::optional<elf::ProgramHeader> checkedProgramHeader(Text file, const elf::FileHeader& header,
                                                       uint16_t index) {
    if (!elf::programHeaderOffset(header, index))
        serial::internalFault(msg::INTERNAL_PHDR_OFFSET);
    return elf::programHeader(file, header, index);
}

} // namespace

// Reads the file without writing to memory; the first test that fails decides the error. Only
// loadable segments count towards the limits and the span.
CheckResult checkKernel(const uint8_t* file, uint64_t len) {
    const Text data = fileText(file, len);
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        return fail(Error::BadHeader);
    if (!header->magic || header->elf_class != elf::ELFCLASS64)
        return fail(Error::NotElf64);
    if (header->machine != elf::EM_X86_64)
        return fail(Error::NotX86_64);
    if (header->type != elf::ET_EXEC)
        return fail(Error::NotExecutable);
    // A larger entry size is accepted; a smaller one could not hold the fields that are read.
    if (header->phentsize < elf::PHDR_SIZE)
        return fail(Error::BadHeader);

    KernelPlan plan;
    plan.entry = header->entry;
    if (header->phnum == 0)
        return fail(Error::EmptyImage);

    // Starts at the highest value so that the first loadable segment always replaces it.
    plan.virt_base = ~0ull;
    for (uint16_t i = 0; i < header->phnum; ++i) {
        const std::optional<elf::ProgramHeader> ph = checkedProgramHeader(data, *header, i);
        if (!ph)
            return fail(Error::BadHeader);
        if (!loadable(*ph))
            continue;
        // The file part may be shorter than the memory part but not longer, or the zero fill in
        // copySegments would compute a negative length and wrap.
        if (ph->filesz > ph->memsz)
            return fail(Error::BadHeader);
        if (serial::checkedAdd(ph->offset, ph->filesz, "段文件末端溢出") > len)
            return fail(Error::SegmentOutOfFile);
        if (plan.segment_count == MAX_SEGMENTS)
            return fail(Error::TooManySegments);
        ++plan.segment_count;
        uint64_t seg_end = serial::checkedAdd(ph->vaddr, ph->memsz, "段虚拟末端溢出");
        plan.virt_base = ph->vaddr < plan.virt_base ? ph->vaddr : plan.virt_base;
        plan.virt_end = seg_end > plan.virt_end ? seg_end : plan.virt_end;
    }
    if (plan.segment_count == 0)
        return fail(Error::EmptyImage);
    // The page tables map whole pages, so an image that starts inside a page
    // would land shifted by its page offset: refuse it.
    if ((plan.virt_base & PAGE_MASK) != 0)
        return fail(Error::BadHeader);
    // Rounds the span up to whole pages: from 0xFFFFFFFF80000000 to 0xFFFFFFFF80003210 is 0x3210
    // bytes, which becomes 0x4000.
    plan.image_size =
        serial::checkedAdd(plan.virt_end - plan.virt_base, PAGE_MASK, "映像大小溢出") & ~PAGE_MASK;
    // The error field has no meaning when ok is true; Unexpected only fills the place.
    return CheckResult{true, Error::Unexpected, plan};
}

// The plan is taken by value, so the physical base is set in a copy and reaches the caller only
// through the result.
CheckResult copySegments(const uint8_t* file, uint64_t len, KernelPlan plan, uint64_t landing,
                         uint64_t landing_len) {
    if (landing_len < plan.image_size)
        return fail(Error::BadHeader);
    const Text data = fileText(file, len);
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        serial::internalFault(msg::INTERNAL_KERNEL_SHORT);
    plan.phys_base = landing;
    auto* dest = reinterpret_cast<uint8_t*>(landing);
    for (uint16_t i = 0; i < header->phnum; ++i) {
        const std::optional<elf::ProgramHeader> ph = checkedProgramHeader(data, *header, i);
        if (!ph)
            serial::internalFault(msg::INTERNAL_PHDR_OUTSIDE);
        if (!loadable(*ph))
            continue;
        // Wraps when vaddr lies below virt_base, so the check that follows must come before any
        // use of off. Its bounds subtract instead of adding, after testing that the subtraction
        // cannot wrap.
        uint64_t off = ph->vaddr - plan.virt_base;
        // Guaranteed by checkKernel for the same file and plan.
        if (ph->vaddr < plan.virt_base || ph->memsz > plan.image_size ||
            off > plan.image_size - ph->memsz || ph->filesz > len || ph->offset > len - ph->filesz)
            serial::internalFault(msg::INTERNAL_SEGMENT_OUTSIDE);
        __builtin_memcpy(dest + off, file + ph->offset, ph->filesz);
        // Clears the part of the segment the file does not supply, such as .bss: filesz 0x200 and
        // memsz 0x500 leave 0x300 bytes to zero.
        __builtin_memset(dest + off + ph->filesz, 0, ph->memsz - ph->filesz);
    }
    return CheckResult{true, Error::Unexpected, plan};
}

// Returns only on success; a rejected image, a failed allocation or a failed copy stops the
// program.
KernelPlan place(const uint8_t* file, uint64_t len) {
    const CheckResult checked = checkKernel(file, len);
    if (!checked.ok) {
        serial::print(msg::BOOT_BAD_IMAGE, serial::tag(), errors::errorName(checked.error));
        serial::halt();
    }
    // Divides without remainder, because checkKernel rounded image_size to whole pages.
    const auto landing = alloc::allocPages(checked.plan.image_size / PAGE_SIZE);
    if (!landing)
        serial::fatal(msg::FATAL_KERNEL_SLOT);
    const CheckResult copied = copySegments(file, len, checked.plan, landing->addr, landing->len);
    if (!copied.ok)
        serial::fatal(msg::FATAL_KERNEL_COPY);
    return copied.plan;
}

} // namespace kernel_image
