// Decoding an object into its Plan: one walk over the program headers, each
// loadable segment checked and merged into the plan's page runs and pieces
// as it comes. A merge costs at most one pass over the runs and pieces
// already there, so a plan costs the number of headers times at most
// MAX_PAGE_RUNS + MAX_PIECES steps, however many pages the segments span.
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "lib/page.hpp"

namespace elf64 {

namespace {

using elf::Found;

// One loadable segment, checked: its pages lie in the user half and its file
// bytes in the data.
struct Segment {
    uint64_t vaddr;      // p_vaddr plus the base: where the first file byte goes
    uint64_t end;        // vaddr + p_memsz
    uint64_t page_start; // vaddr rounded down to a page
    uint64_t page_end;   // end rounded up to a page
    Text file;           // the p_filesz bytes copied to vaddr; the rest is zero
    uint32_t flags;      // p_flags
};

enum class Verdict : uint8_t { skip, load, bad };

// A program header judged as a segment to load at `base`.
Verdict checkSegment(Text data, uint64_t base, const elf::ProgramHeader& ph, Segment& out) {
    if (ph.type != PT_LOAD || ph.memsz == 0)
        return Verdict::skip;
    if (ph.filesz > ph.memsz)
        return Verdict::bad;
    const Found<Text> file = elf::bytesAt(data, ph.offset, ph.filesz);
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
    out = Segment{vaddr, end, vaddr & ~(PAGE_SIZE - 1), page_end, *file, ph.flags};
    return Verdict::load;
}

// A list of runs or pieces under construction, LIMIT entries at most: each
// entry is added after the ones before it in address order, and folded into
// the last one when JOIN says it continues it. `fits` is false once one did
// not fit.
template <class Entry, size_t LIMIT, bool (*JOIN)(Entry&, const Entry&)>
struct Builder {
    Entry entries[LIMIT];
    size_t count = 0;
    bool fits = true;

    void add(const Entry& e) {
        if (count > 0 && JOIN(entries[count - 1], e))
            return;
        if (count == LIMIT) {
            fits = false;
            return;
        }
        entries[count++] = e;
    }

    // The list replaces `list`'s `list_count` entries; false, with nothing
    // changed, when it did not fit.
    bool storeIn(Entry (&list)[LIMIT], size_t& list_count) const {
        if (!fits)
            return false;
        for (size_t i = 0; i < count; ++i)
            list[i] = entries[i];
        list_count = count;
        return true;
    }
};

// The run starting where `last` ends with the same protections extends it.
bool joinRuns(PageRun& last, const PageRun& next) {
    if (last.end != next.start || last.flags != next.flags)
        return false;
    last.end = next.end;
    return true;
}

// Bytes that follow `last` both in memory and in the file extend it.
bool joinPieces(Piece& last, const Piece& next) {
    if (last.vaddr + last.file.len != next.vaddr || last.file.ptr + last.file.len != next.file.ptr)
        return false;
    last.file.len += next.file.len;
    return true;
}

// The segment's pages into the runs: where they meet runs already there,
// those pages take the union of both flags; the rest take the segment's.
bool addPages(Plan& plan, const Segment& seg) {
    Builder<PageRun, MAX_PAGE_RUNS, joinRuns> out;
    auto emit = [&](uint64_t start, uint64_t end, uint32_t flags) {
        if (start < end)
            out.add(PageRun{start, end, flags});
    };
    const uint64_t end = seg.page_end;
    uint64_t at = seg.page_start; // the segment's pages below `at` are taken care of
    for (size_t i = 0; i < plan.run_count; ++i) {
        const PageRun& r = plan.runs[i];
        if (r.end <= at || r.start >= end) {
            if (r.start >= end) {
                emit(at, end, seg.flags);
                at = end;
            }
            out.add(r);
            continue;
        }
        emit(r.start, at, r.flags);   // the run's pages before the segment's
        emit(at, r.start, seg.flags); // the segment's pages before the run's
        const uint64_t both_from = r.start > at ? r.start : at;
        const uint64_t both_to = r.end < end ? r.end : end;
        emit(both_from, both_to, r.flags | seg.flags);
        emit(end, r.end, r.flags); // the run's pages after the segment's
        at = both_to;
    }
    emit(at, end, seg.flags);
    return out.storeIn(plan.runs, plan.run_count);
}

// The segment's bytes over the pieces: whatever earlier pieces held in
// [vaddr, end) gives way to the segment's file bytes and zero tail.
bool addBytes(Plan& plan, const Segment& seg) {
    Builder<Piece, MAX_PIECES, joinPieces> out;
    bool placed = false;
    auto place = [&] {
        if (!placed && seg.file.len > 0)
            out.add(Piece{seg.vaddr, seg.file});
        placed = true;
    };
    for (size_t i = 0; i < plan.piece_count; ++i) {
        const Piece& p = plan.pieces[i];
        const uint64_t p_end = p.vaddr + p.file.len;
        if (p_end <= seg.vaddr) {
            out.add(p);
            continue;
        }
        if (p.vaddr >= seg.end) {
            place();
            out.add(p);
            continue;
        }
        if (p.vaddr < seg.vaddr) // the piece's bytes before the segment
            out.add(Piece{p.vaddr, Text(p.file.ptr, seg.vaddr - p.vaddr)});
        if (p_end > seg.end) { // the piece's bytes after the segment
            place();
            const uint64_t skip = seg.end - p.vaddr;
            out.add(Piece{seg.end, Text(p.file.ptr + skip, p.file.len - skip)});
        }
    }
    place();
    return out.storeIn(plan.pieces, plan.piece_count);
}

// The segment walk of every plan, once the image's kind has been accepted.
Status decode(Text data, const elf::FileHeader& header, uint16_t kind, uint64_t base, Plan& plan) {
    plan.kind = kind;
    plan.base = base;
    plan.image = Image{0, UINT64_MAX, 0, 0};
    plan.run_count = 0;
    plan.piece_count = 0;
    if (header.phentsize < PHDR_SIZE || header.phnum == 0)
        return Error::BadImage;
    if (__builtin_add_overflow(header.entry, base, &plan.image.entry))
        return Error::BadImage;
    for (uint16_t i = 0; i < header.phnum; ++i) {
        const Found<elf::ProgramHeader> ph = elf::programHeader(data, header, i);
        if (!ph)
            return Error::BadImage;
        Segment seg{};
        const Verdict v = checkSegment(data, base, *ph, seg);
        if (v == Verdict::bad)
            return Error::BadImage;
        if (v == Verdict::skip)
            continue;
        if (!addPages(plan, seg) || !addBytes(plan, seg))
            return Error::BadImage;
        if (seg.vaddr < plan.image.min_vaddr)
            plan.image.min_vaddr = seg.vaddr;
        if (seg.end > plan.image.max_vaddr)
            plan.image.max_vaddr = seg.end;
        ++plan.image.segments;
    }
    if (plan.image.segments == 0)
        return Error::BadImage;
    return {};
}

} // namespace

Status planLoad(Text data, Plan& plan) {
    const Found<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || imageType(*header) != ET_EXEC)
        return Error::BadImage;
    return decode(data, *header, ET_EXEC, 0, plan);
}

Status planLoadShared(Text data, uint64_t base, Plan& plan) {
    const Found<elf::FileHeader> header = elf::fileHeader(data);
    if (!header || !header->magic)
        return Error::BadImage;
    return decode(data, *header, ET_DYN, base, plan);
}

Status planObject(Text data, uint64_t base, Plan& plan) {
    const Found<elf::FileHeader> header = elf::fileHeader(data);
    const std::optional<uint16_t> kind = header ? imageType(*header) : std::nullopt;
    if (kind == ET_DYN)
        return decode(data, *header, ET_DYN, base, plan);
    if (kind == ET_EXEC)
        return decode(data, *header, ET_EXEC, 0, plan);
    return Error::BadImage;
}

} // namespace elf64
