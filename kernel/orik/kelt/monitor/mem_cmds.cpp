// The commands that look at memory through the page tables: pt and x. Both
// walk a task's tables (or the kernel's) with the one page-table walker,
// reading the tables through the direct map; x reads a page only when the
// tables map it and the direct map reaches its frame, so no access of the
// monitor's can fault.
#include "hal/mem/hhdm.hpp"
#include "hal/mem/paging.hpp"
#include "hal/mem/ptwalk.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/mm/vmm.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/sched/sched.hpp"

namespace cmds {

namespace {

// Reads only: the walks never make a table.
const ptwalk::Memory DIRECT_MAP{&paging::tableAt, nullptr, nullptr};

// A task's address space (is_task), or the kernel's.
struct Space {
    uint64_t root;
    uint32_t tid;
    bool is_task;
};

// The address space argument `index` names: a task's by its tid, or the
// kernel's when the argument is absent. Absent when the argument does not
// read (`*bad_use` set) or names no task in use (after a line saying so).
std::optional<Space> spaceOf(const cmdparse::Args& args, uint32_t index, Text command,
                             bool* bad_use) {
    const Space kernel{vmm::kernelSpace().pml4_phys, 0, false};
    if (args.argCount() <= index)
        return kernel;
    const std::optional<uint64_t> tid = cmdparse::number(args.arg(index));
    if (!tid) {
        *bad_use = true;
        return std::nullopt;
    }
    if (*tid >= sched::MAX_TASKS ||
        sched::task(static_cast<uint32_t>(*tid)).state == sched::State::unused) {
        klog::print("{}: no task with tid {}\r\n", command, *tid);
        return std::nullopt;
    }
    const uint64_t root = sched::task(static_cast<uint32_t>(*tid)).aspace.pml4_phys;
    if (root == 0)
        return kernel;
    return Space{root, static_cast<uint32_t>(*tid), true};
}

void printSpace(Text command, uint64_t va, const Space& s) {
    if (s.is_task)
        klog::print("{} {x} in the space of tid {} (root {x})\r\n", command, va, s.tid, s.root);
    else
        klog::print("{} {x} in the kernel's space (root {x})\r\n", command, va, s.root);
}

constexpr Text levelName(unsigned level) {
    switch (level) {
    case 4:
        return "PML4";
    case 3:
        return "PDPT";
    case 2:
        return "PD";
    default:
        return "PT";
    }
}

// An entry's flags as words: "present writable user no-execute large", or
// "not present".
class FlagWords {
  public:
    explicit FlagWords(uint64_t e) {
        if (!(e & ptwalk::PTE_PRESENT)) {
            add("not present");
            return;
        }
        add("present");
        if (e & ptwalk::PTE_WRITE)
            add("writable");
        if (e & ptwalk::PTE_USER)
            add("user");
        if (e & ptwalk::PTE_NX)
            add("no-execute");
        if (e & ptwalk::PTE_LARGE)
            add("large");
    }
    Text text() const { return Text(buf_, len_); }

  private:
    void add(Text word) {
        if (len_ > 0)
            buf_[len_++] = ' ';
        for (uint64_t i = 0; i < word.len; ++i)
            buf_[len_++] = word[i];
    }
    char buf_[48] = {};
    uint64_t len_ = 0;
};

constexpr Text pageSize(unsigned level) {
    return level == 3 ? Text("1 GiB") : level == 2 ? Text("2 MiB") : Text("4 KiB");
}

// Whether the frame holding `va` can be read: the tables map it and the
// direct map reaches that frame.
enum class Reach : uint8_t { readable, unmapped, outside_direct_map };
struct FrameOf {
    Reach reach;
    uint64_t phys; // the frame, when the tables map `va`
};

FrameOf frameOf(const Space& s, uint64_t va) {
    const ptwalk::Lookup found = ptwalk::lookup(DIRECT_MAP, s.root, va);
    if (!found.mapped)
        return {Reach::unmapped, 0};
    const ptwalk::Lookup direct =
        ptwalk::lookup(DIRECT_MAP, vmm::kernelSpace().pml4_phys, hhdm::toVirt(found.page_phys));
    if (!direct.mapped || direct.page_phys != found.page_phys)
        return {Reach::outside_direct_map, found.page_phys};
    return {Reach::readable, found.page_phys};
}

void printRefusal(uint64_t va, const FrameOf& f) {
    if (f.reach == Reach::unmapped)
        klog::print("x: {x} is not mapped; nothing read from there on\r\n", va);
    else
        klog::print("x: {x} is frame {x}, which the direct map does not reach; not read\r\n", va,
                    f.phys);
}

constexpr char HEX[] = "0123456789abcdef";

// One dump line: the address, up to DUMP_LINE bytes in hex, and the same as
// text (printable ASCII, "." for the rest).
void printDumpLine(uint64_t va, const uint8_t* bytes, uint64_t n) {
    char hex[DUMP_LINE * 3];
    char text[DUMP_LINE];
    for (uint64_t i = 0; i < DUMP_LINE; ++i) {
        const bool have = i < n;
        hex[i * 3] = have ? HEX[bytes[i] >> 4] : ' ';
        hex[i * 3 + 1] = have ? HEX[bytes[i] & 0xF] : ' ';
        hex[i * 3 + 2] = ' ';
        text[i] = have && bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    klog::print("{x}  {} |{}|\r\n", va, Text(hex, sizeof hex), Text(text, n));
}

} // namespace

bool pt(const cmdparse::Args& args) {
    const std::optional<uint64_t> va = cmdparse::number(args.arg(0));
    if (!va)
        return false;
    bool bad_use = false;
    const std::optional<Space> space = spaceOf(args, 1, "pt", &bad_use);
    if (!space)
        return !bad_use;
    if (!ptwalk::isCanonical(*va)) {
        klog::print("pt: {x} is not a canonical address\r\n", *va);
        return true;
    }
    printSpace("pt", *va, *space);
    const ptwalk::Lookup found = ptwalk::lookup(
        DIRECT_MAP, space->root, *va, [](unsigned level, uint64_t, uint64_t idx, uint64_t e) {
            const Text name = levelName(level);
            klog::print("  {}{}[{}{}] {x}  {}\r\n", name, blanks(4 - name.len), padFor(idx, 3), idx,
                        e, FlagWords(e).text());
        });
    if (!found.mapped) {
        klog::print("{x} is not mapped: the {} entry maps nothing\r\n", *va,
                    levelName(found.level));
        return true;
    }
    klog::print("{x} -> {x}, in a {} page at {x}\r\n", *va,
                found.page_phys + (*va & (PAGE_SIZE - 1)), pageSize(found.level),
                (found.entry & ptwalk::PTE_ADDR_MASK));
    return true;
}

bool x(const cmdparse::Args& args) {
    const std::optional<uint64_t> va = cmdparse::number(args.arg(0));
    std::optional<uint64_t> len = DUMP_DEFAULT;
    if (args.argCount() > 1)
        len = cmdparse::number(args.arg(1));
    if (!va || !len)
        return false;
    if (*len == 0 || *len > DUMP_MAX) {
        klog::print("x: a dump has 1 to {} bytes\r\n", DUMP_MAX);
        return true;
    }
    // The dump walks [va, end): a range that reaches the top of the address
    // space has no end address below 2^64 to walk to.
    uint64_t end;
    if (__builtin_add_overflow(*va, *len, &end)) {
        if (*len == 1)
            klog::print("x: 1 byte from {x} runs past the end of the address space\r\n", *va);
        else
            klog::print("x: {} bytes from {x} run past the end of the address space\r\n", *len,
                        *va);
        return true;
    }
    if (!ptwalk::isCanonical(*va) || !ptwalk::isCanonical(end - 1)) {
        if (*len == 1)
            klog::print("x: {x} is not a canonical address\r\n", *va);
        else
            klog::print("x: {x} and the {} bytes after it are not all canonical addresses\r\n", *va,
                        *len);
        return true;
    }
    bool bad_use = false;
    const std::optional<Space> space = spaceOf(args, 2, "x", &bad_use);
    if (!space)
        return !bad_use;
    printSpace("x", *va, *space);
    // The frame of the page being read, looked up once per page.
    uint64_t page = ~0ull;
    uint64_t frame = 0;
    for (uint64_t line = *va; line < end; line += DUMP_LINE) {
        uint8_t bytes[DUMP_LINE];
        const uint64_t n = end - line < DUMP_LINE ? end - line : DUMP_LINE;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t a = line + i;
            if ((a & ~(PAGE_SIZE - 1)) != page) {
                const FrameOf f = frameOf(*space, a);
                if (f.reach != Reach::readable) {
                    if (i > 0)
                        printDumpLine(line, bytes, i);
                    printRefusal(a, f);
                    return true;
                }
                page = a & ~(PAGE_SIZE - 1);
                frame = f.phys;
            }
            bytes[i] = *hhdm::at<uint8_t>(frame + (a & (PAGE_SIZE - 1)));
        }
        printDumpLine(line, bytes, n);
    }
    return true;
}

} // namespace cmds
