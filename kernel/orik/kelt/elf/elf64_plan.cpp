// Decoding an object into its Plan. The program headers are read once, at
// most MAX_PROGRAM_HEADERS of them, each loadable segment checked as it
// comes; then two sweeps over the segments' ends in address order lay out
// the plan:
//   - pages: between two neighbouring page boundaries the protections are
//     the union of the segments covering those pages, so counting the
//     covering segments per flag gives the runs;
//   - bytes: between two neighbouring segment ends (the ends of the file
//     parts included) the bytes come from the latest covering segment in
//     header order, the top of a heap of the covering segments.
// Sorting the ends and the heap cost n log n steps for n segments, however
// the segments overlap and however many pages they span.
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "lib/check.hpp"
#include "lib/page.hpp"

namespace elf64 {

namespace {

// One loadable segment, checked: its pages lie in the user half and its file
// bytes in the data.
struct Segment {
    uint64_t vaddr;    // p_vaddr plus the base: where the first file byte goes
    uint64_t end;      // vaddr + p_memsz
    uint64_t page_end; // end rounded up to a page
    Text file;         // the p_filesz bytes copied to vaddr; the rest is zero
    uint32_t flags;    // p_flags: PF_R, PF_W, PF_X

    uint64_t pageStart() const { return vaddr & ~(PAGE_SIZE - 1); }
    uint64_t fileEnd() const { return vaddr + file.len; }
};

// An end of a segment in a sweep: where it lies, which segment it belongs
// to and whether that segment begins there.
enum class Edge : uint8_t { other, opens };

struct End {
    uint64_t address;
    uint16_t segment; // index into Workspace::segments
    Edge edge;
};
static_assert(MAX_PROGRAM_HEADERS <= UINT16_MAX + 1u);

// Ends sort by address alone: neither sweep depends on the order of the ends
// at one address. The page sweep emits a run only where the address grows,
// after all changes of the cover below it; the byte sweep drops ended
// segments only when they come to the top of its heap.
constexpr bool later(const End& a, const End& b) { return a.address > b.address; }

// Everything a decode works in, for the largest image allowed: static, once
// for the kernel (far too large for a kernel stack).
struct Workspace {
    Segment segments[MAX_PROGRAM_HEADERS];
    End ends[3 * MAX_PROGRAM_HEADERS];      // a sweep's segment ends
    uint16_t covering[MAX_PROGRAM_HEADERS]; // the byte sweep's heap
    PageRun runs[MAX_PAGE_RUNS];
    Piece pieces[MAX_PIECES];
    uint64_t decodes; // decodes begun
};

Workspace workspace;

// Heapsort: n log n whatever the order, in place, no recursion. `end` goes
// into the hole at `at`: the later children move up until it is no earlier
// than either of its own.
void siftDown(End* ends, size_t at, size_t count, const End end) {
    for (;;) {
        size_t later_child = 2 * at + 1;
        if (later_child >= count)
            break;
        if (later_child + 1 < count && later(ends[later_child + 1], ends[later_child]))
            ++later_child;
        if (!later(ends[later_child], end))
            break;
        ends[at] = ends[later_child];
        at = later_child;
    }
    ends[at] = end;
}

void sortEnds(End* ends, size_t count) {
    for (size_t i = count / 2; i-- > 0;)
        siftDown(ends, i, count, ends[i]);
    // The latest end moves behind the heap; the heap's last end fills the top.
    for (size_t last = count; last-- > 1;) {
        const End latest = ends[0];
        siftDown(ends, 0, last, ends[last]);
        ends[last] = latest;
    }
}

// The segments covering the current address, latest header on top.
struct Covering {
    uint16_t* heap;
    size_t count = 0;

    uint16_t top() const { return heap[0]; }

    void push(uint16_t index) {
        size_t at = count++;
        while (at > 0 && heap[(at - 1) / 2] < index) {
            heap[at] = heap[(at - 1) / 2];
            at = (at - 1) / 2;
        }
        heap[at] = index;
    }

    void pop() {
        const uint16_t last = heap[--count];
        size_t at = 0;
        for (;;) {
            size_t larger = 2 * at + 1;
            if (larger >= count)
                break;
            if (larger + 1 < count && heap[larger + 1] > heap[larger])
                ++larger;
            if (heap[larger] <= last)
                break;
            heap[at] = heap[larger];
            at = larger;
        }
        heap[at] = last;
    }
};

// A program header judged as a segment to load at `base`.
enum class Verdict : uint8_t { skip, load, bad };

Verdict checkSegment(Text data, uint64_t base, const elf::ProgramHeader& ph, Segment& out) {
    if (ph.type != PT_LOAD || ph.memsz == 0)
        return Verdict::skip;
    if (ph.filesz > ph.memsz)
        return Verdict::bad;
    const std::optional<Text> file = elf::bytesAt(data, ph.offset, ph.filesz);
    if (!file)
        return Verdict::bad;
    uint64_t vaddr = 0;
    uint64_t end = 0;
    uint64_t page_end = 0;
    if (__builtin_add_overflow(ph.vaddr, base, &vaddr) ||
        __builtin_add_overflow(vaddr, ph.memsz, &end) ||
        __builtin_add_overflow(end, PAGE_SIZE - 1, &page_end))
        return Verdict::bad;
    page_end &= ~(PAGE_SIZE - 1);
    // Every address space shares the kernel half: no image may reach it.
    if (page_end > uaccess::USER_MAX)
        return Verdict::bad;
    out = Segment{vaddr, end, page_end, *file, ph.flags & (PF_R | PF_W | PF_X)};
    return Verdict::load;
}

constexpr bool writableAndExecutable(uint32_t flags) {
    return (flags & (PF_W | PF_X)) == (PF_W | PF_X);
}

// How many segments cover the pages from some address on: all of them, those
// with each flag, and those that ask for both PF_W and PF_X. The pages take
// a flag while one of them has it.
struct Cover {
    size_t all = 0;
    size_t with[3] = {0, 0, 0}; // PF_X, PF_W, PF_R: bits 0, 1, 2
    size_t asking_wx = 0;

    void add(uint32_t flags) {
        ++all;
        for (unsigned bit = 0; bit < 3; ++bit)
            with[bit] += (flags >> bit) & 1;
        asking_wx += writableAndExecutable(flags) ? 1 : 0;
    }
    void remove(uint32_t flags) {
        --all;
        for (unsigned bit = 0; bit < 3; ++bit)
            with[bit] -= (flags >> bit) & 1;
        asking_wx -= writableAndExecutable(flags) ? 1 : 0;
    }
    uint32_t flags() const {
        uint32_t f = 0;
        for (unsigned bit = 0; bit < 3; ++bit)
            f |= with[bit] > 0 ? 1u << bit : 0;
        return f;
    }
};
static_assert(PF_X == 1 && PF_W == 2 && PF_R == 4);

// The runs: each segment's page span opens and closes the cover of its
// flags. False when a page would be writable and executable although no
// segment covering it asked for both: only sharing the page would make it so.
bool layPages(Workspace& ws, size_t segments, Plan& plan) {
    size_t count = 0;
    for (size_t i = 0; i < segments; ++i) {
        const uint16_t segment = static_cast<uint16_t>(i);
        ws.ends[count++] = End{ws.segments[i].pageStart(), segment, Edge::opens};
        ws.ends[count++] = End{ws.segments[i].page_end, segment, Edge::other};
    }
    sortEnds(ws.ends, count);
    Cover cover;
    uint64_t at = 0; // the pages from here to the next end have cover's flags
    for (size_t e = 0; e < count; ++e) {
        const End& end = ws.ends[e];
        const uint64_t address = end.address;
        if (address > at && cover.all > 0) {
            const uint32_t flags = cover.flags();
            if (writableAndExecutable(flags) && cover.asking_wx == 0)
                return false;
            PageRun* last = plan.run_count > 0 ? &ws.runs[plan.run_count - 1] : nullptr;
            if (last != nullptr && last->end == at && last->flags == flags) {
                last->end = address;
            } else {
                KCHECK(plan.run_count < MAX_PAGE_RUNS);
                ws.runs[plan.run_count++] = PageRun{at, address, flags};
            }
        }
        at = address;
        const uint32_t flags = ws.segments[end.segment].flags;
        if (end.edge == Edge::opens)
            cover.add(flags);
        else
            cover.remove(flags);
    }
    return true;
}

// The pieces: between neighbouring ends, the bytes of the latest segment
// covering them, when they lie in its file part.
void layBytes(Workspace& ws, size_t segments, Plan& plan) {
    size_t count = 0;
    for (size_t i = 0; i < segments; ++i) {
        const Segment& seg = ws.segments[i];
        const uint16_t segment = static_cast<uint16_t>(i);
        ws.ends[count++] = End{seg.vaddr, segment, Edge::opens};
        ws.ends[count++] = End{seg.end, segment, Edge::other};
        if (seg.file.len > 0 && seg.fileEnd() < seg.end)
            ws.ends[count++] = End{seg.fileEnd(), segment, Edge::other};
    }
    sortEnds(ws.ends, count);
    Covering covering{ws.covering};
    uint64_t at = 0;
    for (size_t e = 0; e < count; ++e) {
        const End& end = ws.ends[e];
        const uint64_t address = end.address;
        // Segments that ended at or before `at` no longer cover it.
        while (covering.count > 0 && ws.segments[covering.top()].end <= at)
            covering.pop();
        // Every file part's end is an end of the sweep: a top whose file part
        // holds `at` holds everything up to `address`.
        if (address > at && covering.count > 0 && at < ws.segments[covering.top()].fileEnd()) {
            const Segment& top = ws.segments[covering.top()];
            const Piece piece{at, Text(top.file.ptr + (at - top.vaddr), address - at)};
            Piece* last = plan.piece_count > 0 ? &ws.pieces[plan.piece_count - 1] : nullptr;
            if (last != nullptr && last->vaddr + last->file.len == piece.vaddr &&
                last->file.ptr + last->file.len == piece.file.ptr) {
                last->file.len += piece.file.len;
            } else {
                KCHECK(plan.piece_count < MAX_PIECES);
                ws.pieces[plan.piece_count++] = piece;
            }
        }
        at = address;
        if (end.edge == Edge::opens)
            covering.push(end.segment);
    }
}

// The segment walk of every plan, once the image's kind has been accepted.
Status decode(Text data, const elf::FileHeader& header, uint16_t kind, uint64_t base, Plan& plan) {
    Workspace& ws = workspace;
    plan =
        Plan{kind, base, Image{0, UINT64_MAX, 0, 0}, 0, ws.runs, 0, ws.pieces, ++ws.decodes, false};
    if (header.phentsize < PHDR_SIZE || header.phnum == 0 || header.phnum > MAX_PROGRAM_HEADERS)
        return Error::BadImage;
    if (__builtin_add_overflow(header.entry, base, &plan.image.entry))
        return Error::BadImage;
    size_t segments = 0;
    for (uint16_t i = 0; i < header.phnum; ++i) {
        const std::optional<elf::ProgramHeader> ph = elf::programHeader(data, header, i);
        if (!ph)
            return Error::BadImage;
        Segment& seg = ws.segments[segments];
        const Verdict v = checkSegment(data, base, *ph, seg);
        if (v == Verdict::bad)
            return Error::BadImage;
        if (v == Verdict::skip)
            continue;
        ++segments;
        if ((seg.flags & PF_X) != 0 && seg.vaddr <= plan.image.entry && plan.image.entry < seg.end)
            plan.enterable = true;
        if (seg.vaddr < plan.image.min_vaddr)
            plan.image.min_vaddr = seg.vaddr;
        if (seg.end > plan.image.max_vaddr)
            plan.image.max_vaddr = seg.end;
    }
    // An e_entry of 0 names no entry point (a library's), wherever it lies.
    plan.enterable = plan.enterable && header.entry != 0;
    plan.image.segments = static_cast<uint32_t>(segments);
    if (segments == 0 || !layPages(ws, segments, plan))
        return Error::BadImage;
    layBytes(ws, segments, plan);
    return {};
}

} // namespace

bool current(const Plan& plan) {
    return plan.decode == workspace.decodes && plan.runs == workspace.runs;
}

Status planLoad(Text data, Plan& plan) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || imageType(*header) != ET_EXEC)
        return Error::BadImage;
    return decode(data, *header, ET_EXEC, 0, plan);
}

Status planLoadShared(Text data, uint64_t base, Plan& plan) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || !header->magic)
        return Error::BadImage;
    return decode(data, *header, ET_DYN, base, plan);
}

Status planProgram(Text data, uint64_t base, Plan& plan) {
    const Status planned = planObject(data, base, plan);
    if (!planned.ok())
        return planned;
    if (!plan.enterable)
        return Error::BadImage;
    return {};
}

Status planObject(Text data, uint64_t base, Plan& plan) {
    const std::optional<elf::FileHeader> header = elf::fileHeader(data);
    const std::optional<uint16_t> kind = header ? imageType(*header) : std::nullopt;
    if (kind == ET_DYN)
        return decode(data, *header, ET_DYN, base, plan);
    if (kind == ET_EXEC)
        return decode(data, *header, ET_EXEC, 0, plan);
    return Error::BadImage;
}

} // namespace elf64
