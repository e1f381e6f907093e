#include "efi/kernel_image.hpp"

#include "efi/alloc.hpp"
#include "efi/serial.hpp"
#include "lib/elf_format.hpp"
#include "lib/page.hpp"

namespace kernel_image {

using errors::Error;

namespace {

using namespace elf;

constexpr uint64_t PAGE_MASK = PAGE_SIZE - 1;

CheckResult fail(Error e) { return CheckResult{false, e, {}}; }

struct Segment {
    uint64_t offset, vaddr, filesz, memsz;
};

// One program header; `loadable` is false for the ones the loader ignores.
struct Phdr {
    bool loadable;
    Segment seg;
};

Phdr readPhdr(const uint8_t* ph) {
    Phdr h{};
    h.seg = {readLe(ph + P_OFFSET, 8), readLe(ph + P_VADDR, 8), readLe(ph + P_FILESZ, 8),
             readLe(ph + P_MEMSZ, 8)};
    h.loadable = readLe(ph + P_TYPE, 4) == PT_LOAD && h.seg.memsz != 0;
    return h;
}

// Offset of program header `i`; the header lies inside the file when this
// returns true.
bool phdrOffset(const uint8_t* file, uint64_t len, uint64_t i, uint64_t* offset) {
    uint64_t phoff = readLe(file + E_PHOFF, 8);
    uint64_t stride = readLe(file + E_PHENTSIZE, 2);
    *offset = serial::checkedAdd(phoff, i * stride, "程序头偏移溢出");
    return *offset <= len && len - *offset >= PHDR_SIZE;
}

} // namespace

CheckResult checkKernel(const uint8_t* file, uint64_t len) {
    if (len < EHDR_SIZE)
        return fail(Error::BadHeader);
    if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
        return fail(Error::NotElf64);
    if (file[EI_CLASS] != ELFCLASS64)
        return fail(Error::NotElf64);
    if (readLe(file + E_MACHINE, 2) != EM_X86_64)
        return fail(Error::NotX86_64);
    if (readLe(file + E_TYPE, 2) != ET_EXEC)
        return fail(Error::NotExecutable);
    if (readLe(file + E_PHENTSIZE, 2) < PHDR_SIZE)
        return fail(Error::BadHeader);

    KernelPlan plan;
    plan.entry = readLe(file + E_ENTRY, 8);
    uint64_t phnum = readLe(file + E_PHNUM, 2);
    if (phnum == 0)
        return fail(Error::EmptyImage);

    plan.virt_base = ~0ull;
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t offset;
        if (!phdrOffset(file, len, i, &offset))
            return fail(Error::BadHeader);
        Phdr h = readPhdr(file + offset);
        if (!h.loadable)
            continue;
        if (h.seg.filesz > h.seg.memsz)
            return fail(Error::BadHeader);
        if (serial::checkedAdd(h.seg.offset, h.seg.filesz, "段文件末端溢出") > len)
            return fail(Error::SegmentOutOfFile);
        if (plan.segment_count == MAX_SEGMENTS)
            return fail(Error::TooManySegments);
        ++plan.segment_count;
        uint64_t seg_end = serial::checkedAdd(h.seg.vaddr, h.seg.memsz, "段虚拟末端溢出");
        plan.virt_base = h.seg.vaddr < plan.virt_base ? h.seg.vaddr : plan.virt_base;
        plan.virt_end = seg_end > plan.virt_end ? seg_end : plan.virt_end;
    }
    if (plan.segment_count == 0)
        return fail(Error::EmptyImage);
    // The page tables map whole pages, so an image that starts inside a page
    // would land shifted by its page offset: refuse it.
    if ((plan.virt_base & PAGE_MASK) != 0)
        return fail(Error::BadHeader);
    plan.image_size =
        serial::checkedAdd(plan.virt_end - plan.virt_base, PAGE_MASK, "映像大小溢出") & ~PAGE_MASK;
    return CheckResult{true, Error::Unexpected, plan};
}

CheckResult copySegments(const uint8_t* file, uint64_t len, KernelPlan plan, uint64_t landing,
                         uint64_t landing_len) {
    if (landing_len < plan.image_size)
        return fail(Error::BadHeader);
    if (len < EHDR_SIZE)
        serial::internalFault("内核文件过短");
    plan.phys_base = landing;
    auto* dest = reinterpret_cast<uint8_t*>(landing);
    uint64_t phnum = readLe(file + E_PHNUM, 2);
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t offset;
        if (!phdrOffset(file, len, i, &offset))
            serial::internalFault("程序头越出文件");
        Phdr h = readPhdr(file + offset);
        if (!h.loadable)
            continue;
        uint64_t off = h.seg.vaddr - plan.virt_base;
        // Guaranteed by checkKernel for the same file and plan.
        if (h.seg.vaddr < plan.virt_base || h.seg.memsz > plan.image_size ||
            off > plan.image_size - h.seg.memsz || h.seg.filesz > len ||
            h.seg.offset > len - h.seg.filesz)
            serial::internalFault("段越出映像");
        __builtin_memcpy(dest + off, file + h.seg.offset, h.seg.filesz);
        __builtin_memset(dest + off + h.seg.filesz, 0, h.seg.memsz - h.seg.filesz);
    }
    return CheckResult{true, Error::Unexpected, plan};
}

KernelPlan place(const uint8_t* file, uint64_t len) {
    const CheckResult checked = checkKernel(file, len);
    if (!checked.ok) {
        serial::print("{} 内核映像不合规：{}\r\n", serial::tag(), errors::errorName(checked.error));
        serial::halt();
    }
    const auto landing = alloc::allocPages(checked.plan.image_size / PAGE_SIZE);
    if (!landing)
        serial::fatal("内核落点分配失败");
    const CheckResult copied =
        copySegments(file, len, checked.plan, landing.value.addr, landing.value.len);
    if (!copied.ok)
        serial::fatal("内核段拷贝失败");
    return copied.plan;
}

} // namespace kernel_image
