// The ELF64 image reader on arbitrary bytes: every operation runs, and
// whatever it hands back that points into the image must lie inside the
// input. Each input is tried as it is and once more as a list of byte
// patches over a small well-formed shared object, so the dynamic-section
// paths are reached without a starting corpus.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/orik/kelt/elf/elf64.hpp"
#include "tests/support/elf_builder.hpp"

namespace {

constexpr uint64_t USER_MAX = 1ull << 47;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool inside(Text data, Text part) {
    return part.ptr >= data.ptr && part.len <= data.len &&
           uint64_t(part.ptr - data.ptr) <= data.len - part.len;
}

// A loadable segment of the image with both PF_W and PF_X whose pages, at
// `base`, meet [start, end).
bool asksForWriteAndExecute(Text data, uint64_t base, uint64_t start, uint64_t end) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header)
        return false;
    for (uint16_t i = 0; i < header->phnum; ++i) {
        const std::optional<elf::ProgramHeader> ph = elf::programHeader(data, *header, i);
        if (!ph)
            return false;
        const uint32_t wx = elf64::PF_W | elf64::PF_X;
        if (ph->type != elf64::PT_LOAD || ph->memsz == 0 || (ph->flags & wx) != wx)
            continue;
        // A planned image's segments neither wrap nor leave the user half.
        const uint64_t first = (ph->vaddr + base) & ~uint64_t(4095);
        const uint64_t last = (ph->vaddr + base + ph->memsz + 4095) & ~uint64_t(4095);
        if (first < end && start < last)
            return true;
    }
    return false;
}

// [start, end) lies in runs that follow each other without a gap.
bool coveredByRuns(const elf64::Plan& plan, uint64_t start, uint64_t end) {
    size_t k = 0;
    while (k < plan.run_count && plan.runs[k].end <= start)
        ++k;
    if (k == plan.run_count || plan.runs[k].start > start)
        return false;
    while (plan.runs[k].end < end) {
        if (k + 1 == plan.run_count || plan.runs[k + 1].start != plan.runs[k].end)
            return false;
        ++k;
    }
    return true;
}

// A plan's runs and pieces are sorted, apart, inside the image's page span
// and the user half; a run is writable and executable only where a segment
// asked for both; every piece lies in the data and in runs that adjoin (a
// segment may cross from a run of one protection into the next).
void checkPlan(Text data, const Status& planned, const elf64::Plan& plan) {
    if (!planned.ok()) {
        require(planned.error() == Error::BadImage);
        return;
    }
    const elf64::Image& image = plan.image;
    require(image.segments >= 1 && image.min_vaddr < image.max_vaddr);
    require(plan.run_count >= 1 && plan.run_count <= elf64::MAX_PAGE_RUNS);
    require(plan.piece_count <= elf64::MAX_PIECES);
    const uint64_t low = image.min_vaddr & ~uint64_t(4095);
    const uint64_t high = (image.max_vaddr + 4095) & ~uint64_t(4095);
    uint64_t run_end = 0;
    for (size_t i = 0; i < plan.run_count; ++i) {
        const elf64::PageRun& r = plan.runs[i];
        require(r.start % 4096 == 0 && r.end % 4096 == 0 && r.start < r.end);
        require(r.start >= run_end && r.start >= low && r.end <= high && r.end <= USER_MAX);
        require((r.flags & (elf64::PF_W | elf64::PF_X)) != (elf64::PF_W | elf64::PF_X) ||
                asksForWriteAndExecute(data, plan.base, r.start, r.end));
        run_end = r.end;
    }
    uint64_t piece_end = 0;
    for (size_t i = 0; i < plan.piece_count; ++i) {
        const elf64::Piece& p = plan.pieces[i];
        require(p.file.len > 0 && inside(data, p.file) && p.vaddr >= piece_end);
        piece_end = p.vaddr + p.file.len;
        require(coveredByRuns(plan, p.vaddr, piece_end));
        require(image.min_vaddr <= p.vaddr && piece_end <= image.max_vaddr);
    }
}

void runAll(Text data, uint64_t probe_addr) {
    auto type = elf64::imageType(data);
    require(elf64::probe(data) == (type && *type == elf64::ET_EXEC));
    static elf64::Plan plan;
    const Status exec = elf64::planLoad(data, plan);
    require(type || !exec.ok());
    checkPlan(data, exec, plan);
    const uint64_t base = 0x7ff000000000;
    checkPlan(data, elf64::planLoadShared(data, base, plan), plan);
    checkPlan(data, elf64::planObject(data, base, plan), plan);
    // A program is entered inside a segment with PF_X.
    const Status program = elf64::planProgram(data, base, plan);
    checkPlan(data, program, plan);
    require(!program.ok() || plan.enterable);

    for (uint64_t vaddr : {probe_addr, probe_addr & 0xffff, uint64_t(0x100)}) {
        auto off = elf64::vaddrToOffset(data, vaddr);
        require(!off || *off < data.len);
    }

    auto needed = elf64::neededCount(data);
    require(!needed.ok() ? needed.error() == Error::BadDynamic
                         : needed.value() <= elf64::MAX_NEEDED);
    for (size_t i = 0; i <= elf64::MAX_NEEDED; ++i) {
        auto name = elf64::neededName(data, i);
        if (!name)
            continue;
        require(inside(data, *name) && name->len >= 1 && name->len <= elf64::NEEDED_NAME_MAX);
        // The name ends at a NUL that is itself inside the data.
        require(uint64_t(name->ptr - data.ptr) + name->len < data.len);
        require(name->ptr[name->len] == '\0');
        for (uint64_t k = 0; k < name->len; ++k)
            require(name->ptr[k] != '\0');
    }

    for (uint64_t b : {uint64_t(0), uint64_t(0x1000000)}) {
        auto info = elf64::dynamicInfo(data, b);
        if (!info.ok()) {
            Error e = info.error();
            require(e == Error::BadHeader || e == Error::NotSharedObject ||
                    e == Error::BadDynamic || e == Error::BadSymbolTable);
            continue;
        }
        const elf64::DynamicInfo& d = info.value();
        require(d.sym_count <= elf64::MAX_DYNSYMS);
        if (d.sym_count > 0) {
            auto off = elf64::vaddrToOffset(data, d.symtab - b);
            require(off && *off <= data.len && d.sym_count * elf64::SYM_SIZE <= data.len - *off);
            require(elf::symAt(data, *off + (d.sym_count - 1) * elf64::SYM_SIZE).has_value());
        }
    }
    auto syms = elf64::dynsymCount(data, probe_addr);
    require(!syms || *syms <= elf64::MAX_DYNSYMS);
}

const std::vector<uint8_t>& sharedTemplate() {
    static const std::vector<uint8_t> bytes = [] {
        elf_builder::Shared s;
        s.needed = {"liba.so", "libb.so"};
        s.soname = "libself.so";
        return elf_builder::buildShared(s).bytes;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t probe_addr = 0;
    for (size_t i = 0; i < size && i < 8; ++i)
        probe_addr |= uint64_t(data[i]) << (8 * i);
    runAll(Text(reinterpret_cast<const char*>(data), size), probe_addr);

    // Patches of three bytes: a 16-bit offset (modulo the length) and a value.
    // The input's first byte, when odd, also trims the image's tail.
    std::vector<uint8_t> patched = sharedTemplate();
    for (size_t i = 0; i + 3 <= size; i += 3)
        patched[(data[i] | data[i + 1] << 8) % patched.size()] = data[i + 2];
    if (size > 0 && (data[0] & 1))
        patched.resize(patched.size() - data[0] % 64);
    runAll(Text(reinterpret_cast<const char*>(patched.data()), patched.size()), probe_addr);
    return 0;
}
