/*
 * Runs the ELF64 decoder on images built in memory and checks what it reports; nothing is placed
 * in an address space. Small executables and shared objects come from the builder, single header
 * fields are overwritten by byte offset, and the result goes through a borrowed view to the
 * planners, the address lookup or the readers of the dynamic table. A plan keeps pointers into the
 * image it was decoded from, and its runs and pieces last only until the next decode, so a test
 * that follows them keeps the file in a named variable and finishes with one plan before making
 * another.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/elf64.hpp"
#include "tests/support/elf_builder.hpp"

namespace {

using elf_builder::PT_LOAD;
using elf_builder::put;
using File = std::vector<uint8_t>;

// One past the last user address, 0x800000000000. An image may end exactly here, so the limit is
// exclusive for addresses and inclusive for ends.
constexpr uint64_t USER_MAX = 1ull << 47;

// Borrows the vector's storage without copying. The vector must outlive the view and whatever
// points into it, and a resize invalidates both.
Text view(const File& f) { return Text(reinterpret_cast<const char*>(f.data()), f.size()); }

// Turns an error into a string so that a failed check prints its name; several tests compare these
// names instead of the raw values for the same reason.
std::string name(Error e) {
    Text t = errorName(e);
    return std::string(t.ptr, t.len);
}

// Copies by length, because a Text carries its size and need not be followed by a NUL.
std::string str(Text t) { return std::string(t.ptr, t.len); }

// An executable: code at 0x401000, data with a zero tail at 0x403000.
elf_builder::Layout exec() {
    // The order of the segments matters to the tests: index 0 is the code, 1 the stack header that
    // is not loaded, 2 the data. Patches through phdr(0) and phdr(2) and offsets from
    // segmentOffset rely on it.
    elf_builder::Layout l;
    l.entry = 0x401010;
    l.segments = {{PT_LOAD, 0x401000, 0x80, 0x80, elf64::PF_X},
                  {elf_builder::PT_GNU_STACK, 0, 0, 0},
                  {PT_LOAD, 0x403000, 0x40, 0x2000, elf64::PF_W}};
    return l;
}

// Builds a fresh image for each call, so patches never add up: a case differs from a good
// executable only by what its own patch writes.
File execWith(std::function<void(File&)> patch) {
    File f = elf_builder::build(exec());
    patch(f);
    return f;
}

// File offset of program header i, with the table right after the 64-byte file header and 56 bytes
// per entry: phdr(2) is 64 + 112 = 176. Patches then add a field's offset: 0 p_type, 8 p_offset,
// 16 p_vaddr, 32 p_filesz, 40 p_memsz.
uint64_t phdr(int i) { return 64 + 56 * uint64_t(i); }

// A plan decoded by planLoad, or by planLoadShared at `base`.
struct Planned {
    // Has to be checked first; the plan is meaningful only when this is ok.
    Status status;
    elf64::Plan plan;
};
// Returns the plan by value, but its pieces still point into `f`. Passing a temporary file is fine
// only for callers that then look at counts, lengths and flags and never follow a file pointer.
Planned planExec(const File& f) {
    Planned p{};
    p.status = elf64::planLoad(view(f), p.plan);
    return p;
}
Planned planShared(const File& f, uint64_t base) {
    Planned p{};
    p.status = elf64::planLoadShared(view(f), base, p.plan);
    return p;
}

// The entry is fixed at 0x1000 whatever the segments are. Images whose segments all lie elsewhere
// still decode, so an entry outside every segment is not a reason for refusal.
File onlySegments(std::vector<elf_builder::Segment> segments) {
    elf_builder::Layout l;
    l.entry = 0x1000;
    l.segments = std::move(segments);
    return elf_builder::build(l);
}

// Separates the two questions the decoder answers: imageType gives the type of any ELF64 x86-64
// file, while probe says whether it is an executable.
TEST(Elf64Classify, AcceptsOnlyElf64X86_64) {
    struct Case {
        const char* what;
        File file;
        std::optional<uint16_t> type;
    };
    // The relocatable file is the case that tells the two apart: its header is well formed, so it
    // has a type, 1, yet probe must reject it.
    const Case cases[] = {
        {"executable", elf_builder::build(exec()), elf64::ET_EXEC},
        {"shared object", elf_builder::buildShared({}).bytes, elf64::ET_DYN},
        {"63 bytes", execWith([](File& f) { f.resize(63); }), std::nullopt},
        {"class 1", execWith([](File& f) { f[4] = 1; }), std::nullopt},
        {"machine 3", execWith([](File& f) { put(f, 18, 3, 2); }), std::nullopt},
        {"bad magic", execWith([](File& f) { f[3] = 'G'; }), std::nullopt},
        {"relocatable", execWith([](File& f) { put(f, 16, 1, 2); }), uint16_t(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elf64::imageType(view(c.file)), c.type) << c.what;
        // Comparing an empty optional with a value gives false, so files without a type are
        // expected to fail the probe as well.
        EXPECT_EQ(elf64::probe(view(c.file)), c.type == elf64::ET_EXEC) << c.what;
    }
}

// The bounds run from the first loaded page to the end of the last: 0x403000 + 0x2000 = 0x405000,
// and 0x405000 - 0x401000 = 0x4000, with the unmapped page at 0x402000 counted in. The stack
// header at address 0 must not pull the minimum down or be counted as a segment.
TEST(Elf64Plan, ExecutableBoundsCoverItsLoadedSegments) {
    File f = elf_builder::build(exec());
    const Planned p = planExec(f);
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    EXPECT_EQ(p.plan.kind, elf64::ET_EXEC);
    EXPECT_EQ(p.plan.base, 0u);
    EXPECT_EQ(p.plan.image.entry, 0x401010u);
    EXPECT_EQ(p.plan.image.min_vaddr, 0x401000u);
    EXPECT_EQ(p.plan.image.max_vaddr, 0x405000u);
    EXPECT_EQ(p.plan.image.segments, 2u);
    EXPECT_EQ(p.plan.image.size(), 0x4000u);
}

TEST(Elf64Plan, RefusesBrokenExecutables) {
    struct Case {
        const char* what;
        File file;
    };
    // Wraps one segment in an otherwise good image, for faults that are easier to state as a
    // segment than as a patch.
    auto onlySegment = [](elf_builder::Segment s) { return onlySegments({s}); };
    // Each case aims at one check and leaves the others satisfied. An e_phoff of size - 55 leaves
    // one byte too few for a 56-byte header. The p_filesz of 0x1000 stays below the data's p_memsz
    // of 0x2000, so only the end of the file is overrun. A p_memsz of 0x7f is one below the code's
    // 0x80 file bytes. The segment at USER_MAX - 0x1000 with 0x1001 bytes ends one byte too high.
    const Case cases[] = {
        {"63 bytes", File(63, 0)},
        {"class 1", execWith([](File& f) { f[4] = 1; })},
        {"machine 3", execWith([](File& f) { put(f, 18, 3, 2); })},
        {"relocatable", execWith([](File& f) { put(f, 16, 1, 2); })},
        {"core", execWith([](File& f) { put(f, 16, 4, 2); })},
        {"shared object", execWith([](File& f) { put(f, 16, elf64::ET_DYN, 2); })},
        {"program headers of 48 bytes", execWith([](File& f) { put(f, 54, 48, 2); })},
        {"no program headers", execWith([](File& f) { put(f, 56, 0, 2); })},
        {"more program headers than the file holds", execWith([](File& f) { put(f, 56, 40, 2); })},
        {"e_phoff past the end", execWith([](File& f) { put(f, 32, f.size() - 55, 8); })},
        {"e_phoff + header wraps", execWith([](File& f) { put(f, 32, ~0ull - 100, 8); })},
        {"only segment empty", onlySegment({PT_LOAD, 0x1000, 0, 0})},
        {"no PT_LOAD at all", onlySegment({elf_builder::PT_NOTE, 0x1000, 0x10, 0x10})},
        {"file bytes past the end", execWith([](File& f) { put(f, phdr(2) + 32, 0x1000, 8); })},
        {"p_offset + p_filesz wraps",
         execWith([](File& f) { put(f, phdr(0) + 8, ~0ull - 0x10, 8); })},
        {"p_filesz > p_memsz", execWith([](File& f) { put(f, phdr(0) + 40, 0x7f, 8); })},
        {"p_vaddr + p_memsz wraps",
         execWith([](File& f) { put(f, phdr(2) + 16, ~0ull - 0xfff, 8); })},
        {"rounding up wraps", execWith([](File& f) {
             // The start is 2^64 - 0x2800 and p_memsz is 0x2000, so the plain sum still fits in 64
             // bits. Rounding that end up to a page gives 2^64, which wraps to 0 and would look
             // like a very low address.
             put(f, phdr(2) + 16, ~0ull - 0x27ff, 8); // ends 0x800 below 2^64
         })},
        {"last page crosses into the kernel half",
         onlySegment({PT_LOAD, USER_MAX - 0x1000, 0x10, 0x1001})},
        {"kernel-half address", onlySegment({PT_LOAD, 0xffffffff80000000ull, 0x10, 0x10})},
    };
    for (const Case& c : cases) {
        // Only the status is kept; the plan of a refused image is not looked at.
        const Status r = planExec(c.file).status;
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), Error::BadImage) << c.what;
    }
}

// The accepting side of the limit: USER_MAX - 0x1000 + 0x1000 is exactly USER_MAX, and that end is
// still allowed. One byte more is among the refused cases above.
TEST(Elf64Plan, AcceptsSegmentsReachingTheTopOfTheUserHalf) {
    elf_builder::Layout l;
    l.entry = USER_MAX - 0x1000;
    l.segments = {{PT_LOAD, USER_MAX - 0x1000, 0x10, 0x1000}};
    File f = elf_builder::build(l);
    const Planned p = planExec(f);
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    EXPECT_EQ(p.plan.image.max_vaddr, USER_MAX);
}

// Every address in the plan is the image's own plus the base. The object's single loaded segment
// starts at address 0, so its first byte lands on the base itself.
TEST(Elf64Plan, SharedObjectIsPlacedAtTheBase) {
    const uint64_t base = 0x40000000;
    auto so = elf_builder::buildShared({});
    const Planned p = planShared(so.bytes, base);
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    EXPECT_EQ(p.plan.kind, elf64::ET_DYN);
    EXPECT_EQ(p.plan.base, base);
    EXPECT_EQ(p.plan.image.entry, base + 0x100);
    EXPECT_EQ(p.plan.image.min_vaddr, base);
    // The bound is the exact end of the bytes, while the run below ends on the next page boundary,
    // base + 0x1000.
    EXPECT_EQ(p.plan.image.max_vaddr, base + so.bytes.size());
    EXPECT_EQ(p.plan.image.segments, 1u);
    // PT_DYNAMIC is not loaded: one run, one piece, the whole file.
    ASSERT_EQ(p.plan.run_count, 1u);
    EXPECT_EQ(p.plan.runs[0].start, base);
    EXPECT_EQ(p.plan.runs[0].end, base + 0x1000);
    ASSERT_EQ(p.plan.piece_count, 1u);
    EXPECT_EQ(p.plan.pieces[0].vaddr, base);
    // The piece points at the caller's own bytes and is no copy, so the file has to stay alive for
    // as long as the plan is used.
    EXPECT_EQ(p.plan.pieces[0].file.ptr, view(so.bytes).ptr);
    EXPECT_EQ(p.plan.pieces[0].file.len, so.bytes.size());

    // Only the magic is checked on this path: the caller classified the image.
    File exe = elf_builder::build(exec());
    // An executable passes here and is moved like a shared object, its code going to 0x1000000 +
    // 0x401000 = 0x1401000. Callers that must tell the kinds apart use planObject.
    EXPECT_TRUE(planShared(exe, 0x1000000).status.ok());

    struct Bad {
        const char* what;
        uint64_t base;
    };
    // The first base leaves 0x100 bytes below USER_MAX, fewer than the object needs. The second is
    // 2^64 - 0x11, so the segment's end wraps. The third is 2^64 - 0x100, which the entry offset
    // of 0x100 carries to exactly 0.
    for (Bad b :
         {Bad{"base + p_vaddr past the user half", USER_MAX - 0x100},
          Bad{"base + p_vaddr wraps", ~0ull - 0x10}, Bad{"base + e_entry wraps", ~0ull - 0xff}}) {
        const Status bad = planShared(so.bytes, b.base).status;
        ASSERT_FALSE(bad.ok()) << b.what;
        EXPECT_EQ(bad.error(), Error::BadImage) << b.what;
    }
    File wrong_magic = so.bytes;
    wrong_magic[0] = 0;
    EXPECT_FALSE(planShared(wrong_magic, base).status.ok());
}

// Validity belongs to the latest decode, not to the Plan object: decoding into `second` makes
// `first` stale although nothing wrote to `first`. Code that holds a plan across another decode
// can ask current() whether it is still usable.
TEST(Elf64Plan, APlanIsCurrentUntilTheNextDecode) {
    elf64::Plan first{}, second{};
    // The image is a temporary that is gone after this statement. That does no harm here, since
    // the test asks only whether the plan is current and never follows its pieces.
    ASSERT_TRUE(elf64::planLoad(view(elf_builder::build(exec())), first).ok());
    EXPECT_TRUE(elf64::current(first));
    ASSERT_TRUE(
        elf64::planLoadShared(view(elf_builder::buildShared({}).bytes), 0x1000, second).ok());
    EXPECT_FALSE(elf64::current(first));
    EXPECT_TRUE(elf64::current(second));
    // A decode that refuses the image replaces the plan all the same.
    EXPECT_FALSE(elf64::planLoad(view(execWith([](File& f) { put(f, 56, 0, 2); })), first).ok());
    // The refused decode went into `first`, yet `second` is what stops being current, so a failure
    // cannot be treated as leaving earlier plans untouched.
    EXPECT_FALSE(elf64::current(second));
}

// The file's type decides whether the base is used, so one call can serve either kind of image.
TEST(Elf64Plan, PlanObjectPlacesByKind) {
    const uint64_t base = 0x40000000;
    elf64::Plan plan{};
    ASSERT_TRUE(elf64::planObject(view(elf_builder::buildShared({}).bytes), base, plan).ok());
    EXPECT_EQ(plan.kind, elf64::ET_DYN);
    EXPECT_EQ(plan.base, base);
    // The same Plan object is used again, so the checks below also show that the base and kind
    // from the shared object do not linger.
    ASSERT_TRUE(elf64::planObject(view(elf_builder::build(exec())), base, plan).ok());
    EXPECT_EQ(plan.kind, elf64::ET_EXEC);
    EXPECT_EQ(plan.base, 0u) << "an executable stays at its own addresses";
    EXPECT_EQ(plan.image.min_vaddr, 0x401000u);
    // A relocatable file (1) and a core file (4) are valid ELF types, but neither can be planned.
    for (uint16_t type : {uint16_t(1), uint16_t(4)}) {
        const Status s =
            elf64::planObject(view(execWith([&](File& f) { put(f, 16, type, 2); })), base, plan);
        ASSERT_FALSE(s.ok()) << type;
        EXPECT_EQ(s.error(), Error::BadImage) << type;
    }
    // Unlike planLoadShared, which looks at the magic alone, planObject classifies the file first
    // and so notices the wrong machine.
    File so = elf_builder::buildShared({}).bytes;
    put(so, 18, 3, 2);
    EXPECT_FALSE(elf64::planObject(view(so), base, plan).ok()) << "machine 3";
}

// File bytes and memory are planned separately: 8192 bytes from 0x1000 give the run 0x1000 to
// 0x3000, and with no file bytes there is no piece. Memory in a run that no piece covers is zero
// once loaded.
TEST(Elf64Segments, ZeroFilledSegmentCoversTwoPagesAndHasNoBytes) {
    File f = onlySegments({{PT_LOAD, 0x1000, 0, 8192, 0}});
    const Planned p = planExec(f);
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    EXPECT_EQ(p.plan.image.min_vaddr, 0x1000u);
    EXPECT_EQ(p.plan.image.max_vaddr, 0x3000u);
    ASSERT_EQ(p.plan.run_count, 1u);
    EXPECT_EQ(p.plan.runs[0].start, 0x1000u);
    EXPECT_EQ(p.plan.runs[0].end, 0x3000u);
    EXPECT_EQ(p.plan.piece_count, 0u);
}

// Runs are rounded to pages, pieces are not: 0x5234 gives the run 0x5000 to 0x6000 while the piece
// keeps its exact address and length.
TEST(Elf64Segments, UnalignedSegmentKeepsItsOffsetInThePage) {
    elf_builder::Layout l;
    l.segments = {{PT_LOAD, 0x5234, 16, 16, 0}};
    File f = elf_builder::build(l);
    const Planned p = planExec(f);
    ASSERT_TRUE(p.status.ok());
    ASSERT_EQ(p.plan.run_count, 1u);
    EXPECT_EQ(p.plan.runs[0].start, 0x5000u);
    EXPECT_EQ(p.plan.runs[0].end, 0x6000u);
    ASSERT_EQ(p.plan.piece_count, 1u);
    const elf64::Piece& piece = p.plan.pieces[0];
    EXPECT_EQ(piece.vaddr, 0x5234u);
    ASSERT_EQ(piece.file.len, 16u);
    EXPECT_EQ(piece.file.ptr, view(f).ptr + elf_builder::segmentOffset(l, 0));
    // The last byte checks that the view spans the segment's own bytes, not just that it starts in
    // the right place.
    EXPECT_EQ(uint8_t(piece.file[15]), elf_builder::patternByte(0, 15));
}

// A run or a piece as the tests write them: piece file bytes as the offset
// into segment `segment`'s file bytes.
struct RunAt {
    // Page-aligned, with `end` exclusive.
    uint64_t start, end;
    uint32_t flags;
};
// Pieces hold raw pointers into a file that exists only once the case is built, so the table names
// a segment and an offset, and the loop turns them into a pointer.
struct PieceAt {
    uint64_t vaddr;
    // Index in the order the segments are listed in the case, which is not always the order of
    // their addresses.
    size_t segment;
    uint64_t offset, len;
};

// Checks the two independent results of a decode: runs say which pages to map with which flags,
// pieces say which file bytes go where. Segments may come in any order and may overlap; for bytes
// the later header wins, for flags a shared page takes the union.
TEST(Elf64Segments, SegmentsMergeIntoRunsAndPieces) {
    constexpr uint32_t R = 4, W = elf64::PF_W, X = elf64::PF_X;
    struct Case {
        const char* what;
        std::vector<elf_builder::Segment> segments;
        // In address order. Neighbouring pages with equal flags join into one run, even when they
        // come from different segments.
        std::vector<RunAt> runs;
        // In address order. Two stretches join only when they follow each other both in memory and
        // in the file, so touching segments can become one piece while a gap in either keeps them
        // apart.
        std::vector<PieceAt> pieces;
    };
    // In the default link, page 0x1000 holds code and read-only bytes and gets R | X; page 0x2000
    // holds read-only bytes and data and gets R | W, the same as the data's own pages, so one run
    // goes on to 0x5000. The bytes are 0x800 + 0x1000 + 0x100 = 0x1900 in one piece. For the
    // segment inside another, the gap from 0x1410 to 0x1500 belongs to no piece: those are the
    // later segment's zeros hiding the earlier one's bytes.
    const Case cases[] = {
        {"code then read-only data in one page: one run with both flags, the bytes one piece",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R | X}, {PT_LOAD, 0x1010, 0x10, 0x10, R}},
         {{0x1000, 0x2000, R | X}},
         {{0x1000, 0, 0, 0x20}}},
        {"separate pages with their own flags, in any order",
         {{PT_LOAD, 0x3000, 0x10, 0x1000, R | W}, {PT_LOAD, 0x1000, 0x10, 0x10, R | X}},
         {{0x1000, 0x2000, R | X}, {0x3000, 0x4000, R | W}},
         {{0x1000, 1, 0, 0x10}, {0x3000, 0, 0, 0x10}}},
        {"a page shared at each end of a longer segment",
         {{PT_LOAD, 0x1800, 0x10, 0x10, R | X},
          {PT_LOAD, 0x1900, 0x2000, 0x2000, R},
          {PT_LOAD, 0x3f00, 0x10, 0x10, R | W}},
         {{0x1000, 0x2000, R | X}, {0x2000, 0x3000, R}, {0x3000, 0x4000, R | W}},
         {{0x1800, 0, 0, 0x10}, {0x1900, 1, 0, 0x2000}, {0x3f00, 2, 0, 0x10}}},
        {"code, read-only data and data as a default link lays them out",
         {{PT_LOAD, 0x1000, 0x800, 0x800, R | X},
          {PT_LOAD, 0x1800, 0x1000, 0x1000, R},
          {PT_LOAD, 0x2800, 0x100, 0x2000, R | W}},
         {{0x1000, 0x2000, R | X}, {0x2000, 0x5000, R | W}},
         {{0x1000, 0, 0, 0x1900}}},
        {"a later segment inside an earlier one: its bytes and zeros win",
         {{PT_LOAD, 0x1000, 0x800, 0x800, R | X}, {PT_LOAD, 0x1400, 0x10, 0x100, R}},
         {{0x1000, 0x2000, R | X}},
         {{0x1000, 0, 0, 0x400}, {0x1400, 1, 0, 0x10}, {0x1500, 0, 0x500, 0x300}}},
        {"a later zero-filled segment over the whole of an earlier one",
         {{PT_LOAD, 0x1100, 0x100, 0x100, R}, {PT_LOAD, 0x1000, 0, 0x2000, R | W}},
         {{0x1000, 0x3000, R | W}},
         {}},
        {"an earlier segment inside a later one keeps nothing of its bytes",
         {{PT_LOAD, 0x1400, 0x10, 0x10, R}, {PT_LOAD, 0x1000, 0x800, 0x800, R}},
         {{0x1000, 0x2000, R}},
         {{0x1000, 1, 0, 0x800}}},
        // Ends at one address, whichever order the sort leaves them in.
        {"two segments with the same ends: both flags, the later one's bytes",
         {{PT_LOAD, 0x1000, 0x100, 0x100, R | X}, {PT_LOAD, 0x1000, 0x100, 0x100, R}},
         {{0x1000, 0x2000, R | X}},
         {{0x1000, 1, 0, 0x100}}},
        {"one segment ends on the page boundary where the next begins",
         {{PT_LOAD, 0x1000, 0x1000, 0x1000, R | X}, {PT_LOAD, 0x2000, 0x10, 0x10, R | W}},
         {{0x1000, 0x2000, R | X}, {0x2000, 0x3000, R | W}},
         {{0x1000, 0, 0, 0x1010}}},
        {"a file part ends where a later segment begins, over the zero tail",
         {{PT_LOAD, 0x1000, 0x10, 0x100, R}, {PT_LOAD, 0x1010, 0x10, 0x10, R | W}},
         {{0x1000, 0x2000, R | W}},
         {{0x1000, 0, 0, 0x20}}},
        {"an earlier segment begins where a later one ends",
         {{PT_LOAD, 0x1100, 0x10, 0x10, R}, {PT_LOAD, 0x1000, 0x100, 0x100, R | W}},
         {{0x1000, 0x2000, R | W}},
         {{0x1000, 1, 0, 0x100}, {0x1100, 0, 0, 0x10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        elf_builder::Layout l;
        l.entry = 0x1000;
        l.segments = c.segments;
        // Kept in a variable because the piece pointers below are compared with addresses inside
        // it.
        const File f = elf_builder::build(l);
        const Planned p = planExec(f);
        ASSERT_TRUE(p.status.ok()) << name(p.status.error());
        // Counts loaded headers, not what remains visible: a segment wholly covered by a later one
        // is still counted.
        EXPECT_EQ(p.plan.image.segments, c.segments.size());
        // Stops the case on a wrong count, so the loop cannot index past the runs the plan has.
        ASSERT_EQ(p.plan.run_count, c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(p.plan.runs[i].start, c.runs[i].start) << i;
            EXPECT_EQ(p.plan.runs[i].end, c.runs[i].end) << i;
            EXPECT_EQ(p.plan.runs[i].flags, c.runs[i].flags) << i;
        }
        ASSERT_EQ(p.plan.piece_count, c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const PieceAt& want = c.pieces[i];
            EXPECT_EQ(p.plan.pieces[i].vaddr, want.vaddr) << i;
            // Compares addresses and not contents, so equal bytes taken from the wrong segment
            // would still fail.
            EXPECT_EQ(p.plan.pieces[i].file.ptr,
                      view(f).ptr + elf_builder::segmentOffset(l, want.segment) + want.offset)
                << i;
            EXPECT_EQ(p.plan.pieces[i].file.len, want.len) << i;
        }
    }
}

// A segment with both PF_W and PF_X lies in `run` of an image at `base`.
bool asksForWriteAndExecute(const std::vector<elf_builder::Segment>& segments, uint64_t base,
                            const elf64::PageRun& run) {
    // Both flags have to come from one segment. Two segments that bring one flag each do not count
    // as asking, which is the rule the test below holds the planner to.
    constexpr uint32_t WX = elf64::PF_W | elf64::PF_X;
    // Plain overlap of half-open ranges, using the memory size so that a zero tail counts too. A
    // segment ending at 0x2000 does not reach a run starting at 0x2000. Rounding the segment to
    // pages would change nothing, as runs are page-aligned already.
    for (const elf_builder::Segment& s : segments)
        if ((s.flags & WX) == WX && s.vaddr + base < run.end &&
            run.start < s.vaddr + base + s.memsz)
            return true;
    return false;
}

// A page shared by code and data would become writable and executable through the union of flags.
// Such an image is refused, unless a single segment in that page carries both flags itself.
TEST(Elf64Segments, APageIsWritableAndExecutableOnlyWhereASegmentAsks) {
    constexpr uint32_t R = 4, W = elf64::PF_W, X = elf64::PF_X;
    struct Case {
        const char* what;
        std::vector<elf_builder::Segment> segments;
        // False means the planner must refuse the whole image, not just drop the flags of one
        // page.
        bool loads;
    };
    // Permission is judged page by page: a writable and executable segment at 0x1000 does not
    // excuse code and data meeting at 0x3000. Zero tails count as well: 0x1000 + 0x2801 = 0x3801
    // puts the data's end in page 0x3000, where the code lies. Order makes no difference, and
    // neighbouring pages are fine, since 0x1000 + 0x1000 only touches 0x2000.
    const Case cases[] = {
        {"one segment writable and executable", {{PT_LOAD, 0x1000, 0x10, 0x10, R | W | X}}, true},
        {"the same without PF_R", {{PT_LOAD, 0x1000, 0x10, 0x10, W | X}}, true},
        {"a read-only segment in the writable and executable one's page",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R | W | X}, {PT_LOAD, 0x1800, 0x10, 0x10, R}},
         true},
        {"code and data sharing a page beside a writable and executable page",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R | W | X},
          {PT_LOAD, 0x3000, 0x10, 0x10, R | X},
          {PT_LOAD, 0x3800, 0x10, 0x10, R | W}},
         false},
        {"a writable and executable segment ending where code and data share a page",
         {{PT_LOAD, 0x1000, 0x10, 0x1000, R | W | X},
          {PT_LOAD, 0x2000, 0x10, 0x10, R | X},
          {PT_LOAD, 0x2800, 0x10, 0x10, R | W}},
         false},
        {"code then data in one page",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R | X}, {PT_LOAD, 0x1800, 0x10, 0x10, R | W}},
         false},
        {"data then code in one page",
         {{PT_LOAD, 0x1800, 0x10, 0x10, R | W}, {PT_LOAD, 0x1000, 0x10, 0x10, R | X}},
         false},
        {"the code's last page is the data's first",
         {{PT_LOAD, 0x1000, 0x1800, 0x1800, R | X}, {PT_LOAD, 0x2800, 0x10, 0x3000, R | W}},
         false},
        {"a zero-filled data tail running into the code's page",
         {{PT_LOAD, 0x3800, 0x10, 0x10, R | X}, {PT_LOAD, 0x1000, 0x10, 0x2801, R | W}},
         false},
        {"code and data on neighbouring pages",
         {{PT_LOAD, 0x1000, 0x1000, 0x1000, R | X}, {PT_LOAD, 0x2000, 0x10, 0x1000, R | W}},
         true},
        {"code and read-only data in one page",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R | X}, {PT_LOAD, 0x1800, 0x10, 0x10, R}},
         true},
        {"read-only and writable data in one page",
         {{PT_LOAD, 0x1000, 0x10, 0x10, R}, {PT_LOAD, 0x1800, 0x10, 0x10, R | W}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const File f = onlySegments(c.segments);
        // Each plan is looked at before the next decode replaces its runs.
        auto judge = [&](const Planned& p) {
            // A failed ASSERT, like this return, leaves only the lambda, so the second way of
            // planning is still tried for the same case.
            if (!c.loads) {
                ASSERT_FALSE(p.status.ok());
                EXPECT_EQ(p.status.error(), Error::BadImage);
                return;
            }
            ASSERT_TRUE(p.status.ok()) << name(p.status.error());
            // A run is writable and executable exactly where a segment
            // with both flags lies.
            for (size_t i = 0; i < p.plan.run_count; ++i) {
                const elf64::PageRun& run = p.plan.runs[i];
                // An equality, so it fails both when a run gains the pair of flags without a
                // request and when a requested pair is lost.
                EXPECT_EQ((run.flags & (W | X)) == (W | X),
                          asksForWriteAndExecute(c.segments, p.plan.base, run))
                    << i;
            }
        };
        judge(planExec(f));
        // The base is a multiple of the page size, so the same segments share the same pages as
        // before and the verdict must not change.
        judge(planShared(f, 0x10000000));
    }
}

// The limit is on headers, not on loaded segments, and images at the limit must work both when
// nothing can be merged and when everything can.
TEST(Elf64Segments, AnImageMayHaveUpToTheMostProgramHeaders) {
    constexpr size_t MOST = elf64::MAX_PROGRAM_HEADERS;
    // Segments two pages apart cannot join: each is a run and a piece.
    std::vector<elf_builder::Segment> apart;
    // Each segment fills one page and the next starts two pages on, leaving an unmapped page
    // between them that no run can cross.
    for (size_t i = 0; i < MOST; ++i)
        apart.push_back({PT_LOAD, 0x100000 + 0x2000 * i, 0x10, 0x1000, 4});
    // The file is gone once this line ends, so just the counts are read from the plan.
    const Planned p = planExec(onlySegments(apart));
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    EXPECT_EQ(p.plan.run_count, MOST);
    EXPECT_EQ(p.plan.piece_count, MOST);
    // One header more is refused, whatever it is.
    apart.push_back({elf_builder::PT_NOTE, 0, 0, 0});
    // The extra header is a note that would never be loaded, which shows that it is refused for
    // the number alone.
    EXPECT_EQ(planExec(onlySegments(apart)).status.error(), Error::BadImage);

    // As many segments over the same pages, or one after the other with the
    // same flags and their bytes in file order, take one run.
    std::vector<elf_builder::Segment> over, along;
    // `over` keeps to 512 slots of 8 bytes, 4096 in all, so its segments share the page at
    // 0x100000. `along` puts segment i directly after segment i - 1 in memory and in the file.
    for (uint64_t i = 0; i < MOST; ++i) {
        over.push_back({PT_LOAD, 0x100000 + 8 * (i % 512), 8, 8, i % 2 ? 4u : 6u});
        along.push_back({PT_LOAD, 0x100000 + 8 * i, 8, 8, 4});
    }
    const Planned o = planExec(onlySegments(over));
    ASSERT_TRUE(o.status.ok()) << name(o.status.error());
    EXPECT_EQ(o.plan.image.segments, MOST);
    ASSERT_EQ(o.plan.run_count, 1u);
    // Flags 6 and 4 alternate over the one page, and their union is 6.
    EXPECT_EQ(o.plan.runs[0].flags, 6u);
    const Planned a = planExec(onlySegments(along));
    ASSERT_TRUE(a.status.ok()) << name(a.status.error());
    EXPECT_EQ(a.plan.run_count, 1u);
    ASSERT_EQ(a.plan.piece_count, 1u);
    // All the 8-byte segments have become a single stretch, so the length is their sum.
    EXPECT_EQ(a.plan.pieces[0].file.len, MOST * 8);
}

// Fixes the worst case that the piece storage has to hold. Lowering MAX_PIECES below 2n - 1 would
// leave an accepted image without room for its plan.
TEST(Elf64Segments, NestedSegmentsLeaveTheMostPiecesAPlanCanNeed) {
    // Segment i covers bytes [i, 2n - i) with file bytes throughout, each
    // inside the one before: the latest shows in the middle and every
    // earlier one at both of its ends, one byte each, 2n - 1 pieces whose
    // file bytes do not follow each other.
    constexpr size_t N = elf64::MAX_PROGRAM_HEADERS;
    constexpr uint64_t AT = 0x100000;
    std::vector<elf_builder::Segment> nested;
    // With n = 3 the segments cover [0, 6), [1, 5) and [2, 4). The later one wins each time, so
    // what shows is byte 0 of the first, byte 1 of the second, bytes 2 and 3 of the third, then
    // byte 4 of the second and byte 5 of the first: five pieces.
    for (uint64_t i = 0; i < N; ++i)
        nested.push_back({PT_LOAD, AT + i, 2 * N - 2 * i, 2 * N - 2 * i, 4});
    elf_builder::Layout l;
    l.entry = AT;
    l.segments = nested;
    const File f = elf_builder::build(l);
    const Planned p = planExec(f);
    ASSERT_TRUE(p.status.ok()) << name(p.status.error());
    ASSERT_EQ(p.plan.piece_count, elf64::MAX_PIECES);
    // The flags are equal throughout, so the pages form one run however many pieces lie in them.
    EXPECT_EQ(p.plan.run_count, 1u);
    for (size_t k = 0; k < p.plan.piece_count; ++k) {
        // Left ends from the outermost in, the innermost's two bytes, the
        // right ends from the innermost out.
        const uint64_t seg = k < N ? k : 2 * N - 2 - k;
        const uint64_t len = k == N - 1 ? 2 : 1;
        // A right end is the last byte of its segment, which has 2n - 2 * seg bytes. With n = 3
        // and k = 3, seg is 6 - 2 - 3 = 1, the segment has 4 bytes, and the offset is 3.
        const uint64_t offset = k < N ? 0 : 2 * N - 2 * seg - 1;
        const elf64::Piece& piece = p.plan.pieces[k];
        // The middle piece is two bytes long, so each piece after it lies one address further on
        // than its index: k = 3 is at AT + 4.
        ASSERT_EQ(piece.vaddr, k < N ? AT + k : AT + k + 1) << k;
        ASSERT_EQ(piece.file.len, len) << k;
        ASSERT_EQ(piece.file.ptr, view(f).ptr + elf_builder::segmentOffset(l, seg) + offset) << k;
    }
}

TEST(Elf64Segments, AnImageWithTooManyHeadersIsRefusedBeforeAnyIsRead) {
    // The table lies in pages of its own that the test makes unreadable: a
    // decoder that read a single header would fault. Its headers are
    // well-formed copies of one segment, so only their number is wrong.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The first count is one over the limit, and 65535 is the most the 16-bit header count can
    // express.
    for (const size_t count : {elf64::MAX_PROGRAM_HEADERS + 1, size_t(40000), size_t(65535)}) {
        SCOPED_TRACE(count);
        // Rounds the table up to whole pages. With 4096-byte pages, 40000 headers take 2240000
        // bytes, which becomes 547 pages or 2240512 bytes.
        const size_t table = (count * 56 + page - 1) / page * page;
        const size_t len = page + table;
        void* map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        // The file header gets a page to itself, so it stays readable when the table behind it is
        // closed off.
        File head(page, 0);
        elf_builder::putFileHeader(head, elf64::ET_EXEC, 0x401000, static_cast<uint16_t>(count));
        put(head, 32, page, 8); // e_phoff
        auto* bytes = static_cast<uint8_t*>(map);
        std::memcpy(bytes, head.data(), page);
        // File size and offset stay 0, which is valid for a zero-filled segment, so no header adds
        // a fault of its own.
        for (size_t i = 0; i < count; ++i) {
            File ph(56, 0);
            put(ph, 0, PT_LOAD, 4);
            put(ph, 4, 5, 4);
            put(ph, 16, 0x401000, 8);
            put(ph, 40, 0x1000, 8);
            std::memcpy(bytes + page + 56 * i, ph.data(), 56);
        }
        // Has to come after the headers are written, since from here on any access to the table
        // faults.
        ASSERT_EQ(mprotect(bytes + page, table, PROT_NONE), 0);
        // The view spans the table too, so the headers count as inside the file and the refusal
        // cannot come from a bounds check.
        const Text data(static_cast<const char*>(map), len);
        elf64::Plan plan{};
        EXPECT_EQ(elf64::planLoad(data, plan).error(), Error::BadImage);
        EXPECT_EQ(elf64::planLoadShared(data, 0x10000000, plan).error(), Error::BadImage);
        EXPECT_EQ(elf64::planObject(data, 0x10000000, plan).error(), Error::BadImage);
        // The checks above are EXPECTs, so a failed one still gets here and the mapping is
        // released before the next count.
        munmap(map, len);
    }
}

TEST(Elf64Offsets, OnlyTheFilePartOfALoadSegmentHasOffsets) {
    elf_builder::Layout l = exec();
    File f = elf_builder::build(l);
    // Index 2, because the stack header sits between the code and the data.
    const uint64_t data_off = elf_builder::segmentOffset(l, 2);
    struct Case {
        const char* what;
        uint64_t vaddr;
        std::optional<uint64_t> offset;
    };
    // The code has 0x80 file bytes, so 0x40107f is its last and 0x401080 has no offset, even
    // though the file goes on with the data's bytes there. The data has 0x40 file bytes in 0x2000
    // of memory: 0x40303f has an offset, 0x403040 is mapped but exists only as zeros.
    const Case cases[] = {
        {"first code byte", 0x401000, elf_builder::segmentOffset(l, 0)},
        {"last code byte", 0x40107f, elf_builder::segmentOffset(l, 0) + 0x7f},
        {"one past the code's file bytes, where the data's follow in the file", 0x401080,
         std::nullopt},
        {"last data file byte", 0x40303f, data_off + 0x3f},
        {"zero-filled tail", 0x403040, std::nullopt},
        {"below every segment", 0x400fff, std::nullopt},
        {"between segments", 0x402000, std::nullopt},
        {"PT_GNU_STACK is no segment", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elf64::vaddrToOffset(view(f), c.vaddr), c.offset) << c.what;

    File outside = f;
    put(outside, 56, 9, 2); // more headers than the file holds
    // The lookup takes headers in order and gives up only on reaching one outside the file. The
    // data's header comes before that point, so its address still resolves.
    EXPECT_EQ(elf64::vaddrToOffset(view(outside), 0x403000), data_off)
        << "headers before the first bad one still count";
    // With both loaded segments retyped to 0, the walk goes past them, meets a header outside the
    // file and ends without an offset.
    put(outside, phdr(0) + 0, 0, 4);
    put(outside, phdr(2) + 0, 0, 4);
    EXPECT_EQ(elf64::vaddrToOffset(view(outside), 0x403000), std::nullopt);
    // Five bytes cannot hold a file header, so nothing in them is used.
    EXPECT_EQ(elf64::vaddrToOffset(Text("short"), 0), std::nullopt);
}

elf_builder::SharedFile sharedNeeding(int n) {
    elf_builder::Shared s;
    for (int i = 0; i < n; ++i)
        s.needed.push_back("libn" + std::to_string(i) + ".so");
    return elf_builder::buildShared(s);
}

// Covers no library, one, and the most allowed. The count and the names come from separate calls,
// so each is checked against the same list.
TEST(Elf64Needed, CountsAndNamesUpToEightLibraries) {
    for (int n : {0, 1, 8}) {
        auto so = sharedNeeding(n);
        auto count = elf64::neededCount(view(so.bytes));
        ASSERT_TRUE(count.ok()) << n;
        EXPECT_EQ(count.value(), size_t(n));
        for (int i = 0; i < n; ++i) {
            auto got = elf64::neededName(view(so.bytes), i);
            ASSERT_TRUE(got) << i;
            EXPECT_EQ(str(*got), "libn" + std::to_string(i) + ".so");
            // The name points into the image and is not a copy, so it lives only as long as the
            // file does.
            EXPECT_GE(got->ptr, view(so.bytes).ptr);
        }
        EXPECT_FALSE(elf64::neededName(view(so.bytes), n)) << "one past the last";
    }
    // A ninth library makes the whole count fail; the list is not cut to the first eight.
    auto nine = sharedNeeding(9);
    auto count = elf64::neededCount(view(nine.bytes));
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error(), Error::BadDynamic);

    File exe = elf_builder::build(exec());
    ASSERT_TRUE(elf64::neededCount(view(exe)).ok());
    // Having no dynamic table is a normal answer here, zero libraries. dynamicInfo treats the same
    // absence as an error, NotSharedObject.
    EXPECT_EQ(elf64::neededCount(view(exe)).value(), 0u) << "a static image needs nothing";
    EXPECT_FALSE(elf64::neededName(view(exe), 0));
}

TEST(Elf64Needed, EntriesAfterTheEndMarkerDoNotCount) {
    elf_builder::Shared s;
    s.needed = {"liba.so"};
    // The end marker comes before two more entries for a library. Reading on to the full size of
    // the table would count three.
    s.extra = {{elf64::DT_NULL, 0}, {elf64::DT_NEEDED, 1}, {elf64::DT_NEEDED, 1}};
    auto so = elf_builder::buildShared(s);
    EXPECT_EQ(elf64::neededCount(view(so.bytes)).value(), 1u);
    EXPECT_FALSE(elf64::neededName(view(so.bytes), 1));
}

TEST(Elf64Needed, RefusesBrokenTables) {
    struct Case {
        const char* what;
        std::function<void(elf_builder::SharedFile&)> patch;
    };
    // In these images header 0 is the loaded segment and header 1 is PT_DYNAMIC; the patches move
    // its address (+16) or its file size (+32). A size of 2^64 - 9 added to the table's offset
    // wraps to a small number, which a check on the sum alone would accept.
    const Case cases[] = {
        {"program headers outside the file",
         [](elf_builder::SharedFile& so) { put(so.bytes, 56, 600, 2); }},
        {"dynamic table at an address outside every segment",
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 16, 0x900000, 8); }},
        {"dynamic table running past the file",
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 32, 0x10000, 8); }},
        {"dynamic size wraps with its offset",
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 32, ~0ull - 8, 8); }},
    };
    for (const Case& c : cases) {
        auto so = sharedNeeding(2);
        c.patch(so);
        auto count = elf64::neededCount(view(so.bytes));
        ASSERT_FALSE(count.ok()) << c.what;
        // Every fault has the same error here, the unreachable program headers included, for which
        // dynamicInfo reports BadHeader.
        EXPECT_EQ(count.error(), Error::BadDynamic) << c.what;
        // The name lookup has no error to give, so a broken table looks the same as an index past
        // the end.
        EXPECT_FALSE(elf64::neededName(view(so.bytes), 0)) << c.what;
    }
}

// Entries are 16 bytes but need just 8-byte alignment, so shifts of 0 and 8 pass while 1, 4 and 12
// fail. The three functions that read the table must agree on this.
TEST(Elf64Dynamic, AMisalignedTableIsRefusedLikeOneOutsideTheFile) {
    // The table is moved `shift` bytes up in the file (into the null section
    // header after it, which stays unread) and PT_DYNAMIC follows it, so a
    // shifted table is whole and readable, only its offset changes.
    struct Case {
        const char* what;
        uint64_t shift;
        bool outside; // p_vaddr past every segment instead
        bool refused;
    };
    const Case cases[] = {
        {"in place (16-aligned)", 0, false, false},
        {"8-aligned", 8, false, false},
        {"outside the file", 0, true, true},
        {"offset + 1", 1, false, true},
        {"offset + 4", 4, false, true},
        {"offset + 12", 12, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        elf_builder::Shared s;
        s.needed = {"liba.so"};
        auto so = elf_builder::buildShared(s);
        // The shifts stand for alignments only if the unshifted table starts on a multiple of 16.
        ASSERT_EQ(so.dynamic % 16, 0u);
        File& f = so.bytes;
        // The old and new places overlap for every shift smaller than the table, which is why this
        // is memmove and not memcpy.
        std::memmove(&f[so.dynamic + c.shift], &f[so.dynamic], so.dynamic_size);
        const uint64_t at = c.outside ? 0x900000 : so.dynamic + c.shift;
        // The offset and the address are moved together, because in this object they are equal and
        // the table is to be found in the same place by either.
        put(f, so.phdr(1) + 8, at, 8);
        put(f, so.phdr(1) + 16, at, 8);

        const auto count = elf64::neededCount(view(f));
        const auto first = elf64::neededName(view(f), 0);
        const auto info = elf64::dynamicInfo(view(f), 0x1000);
        if (c.refused) {
            ASSERT_FALSE(count.ok());
            EXPECT_EQ(name(count.error()), name(Error::BadDynamic));
            EXPECT_FALSE(first);
            ASSERT_FALSE(info.ok());
            EXPECT_EQ(name(info.error()), name(Error::BadDynamic));
        } else {
            ASSERT_TRUE(count.ok());
            EXPECT_EQ(count.value(), 1u);
            ASSERT_TRUE(first);
            EXPECT_EQ(str(*first), "liba.so");
            ASSERT_TRUE(info.ok()) << name(info.error());
            // The table moved but its contents did not, so the symbol table's address is still its
            // own plus the base.
            EXPECT_EQ(info.value().symtab, 0x1000 + so.symtab);
        }
    }
}

TEST(Elf64Needed, NameChecks) {
    struct Case {
        const char* what;
        std::string first_name;
        std::function<void(elf_builder::SharedFile&)> patch;
        bool present;
    };
    // Finds the file offset of the first entry with a tag, so that a patch can overwrite the tag
    // at +0 or the value at +8. The tags used below are 1 for DT_NEEDED, 5 for DT_STRTAB and 10
    // for DT_STRSZ.
    auto dynEntry = [](elf_builder::SharedFile& so, int64_t tag) {
        for (uint64_t at = so.dynamic; at < so.dynamic + so.dynamic_size; at += 16)
            if (elf::dynAt(view(so.bytes), at)->tag == tag)
                return at;
        // Records a failure without stopping, and the table's start is returned so that the caller
        // still has an offset inside the file.
        ADD_FAILURE() << "no tag " << tag;
        return so.dynamic;
    };
    auto keep = [](elf_builder::SharedFile&) {};
    // A name may have 64 bytes, not 65. With DT_STRSZ set to 2 the name at offset 1 still starts
    // inside the table, and it is accepted although it runs past the declared size; an offset
    // equal to DT_STRSZ is already outside. Offset 0 is the table's leading NUL, an empty name,
    // and counts as absent.
    const Case cases[] = {
        {"64 bytes", std::string(64, 'a'), keep, true},
        {"65 bytes", std::string(65, 'a'), keep, false},
        {"string offset equal to DT_STRSZ", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 1) + 8, so.strsz, 8); },
         false},
        {"only the start is held against DT_STRSZ", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 10) + 8, 2, 8); }, true},
        {"empty name", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 1) + 8, 0, 8); }, false},
        {"no DT_STRTAB", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 5), 0x6fff0000, 8); },
         false},
        {"DT_STRSZ 0", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 10) + 8, 0, 8); }, false},
        {"string table outside every segment", "liba.so",
         [&](elf_builder::SharedFile& so) { put(so.bytes, dynEntry(so, 5) + 8, 0x900000, 8); },
         false},
        {"string start past the end of the file", "liba.so",
         [&](elf_builder::SharedFile& so) {
             // The declared size is raised to the maximum first. Otherwise the start would already
             // fail against DT_STRSZ, and the end of the file would not be what is tested.
             put(so.bytes, dynEntry(so, 10) + 8, ~0ull, 8);
             put(so.bytes, dynEntry(so, 1) + 8, so.bytes.size(), 8);
         },
         false},
        {"no NUL before the end of the file", "liba.so",
         [&](elf_builder::SharedFile& so) {
             put(so.bytes, dynEntry(so, 10) + 8, ~0ull, 8);
             // Puts the start two bytes before the end of the file. Both bytes become 'x' below,
             // so the search for the NUL reaches the end without finding one.
             put(so.bytes, dynEntry(so, 1) + 8, so.bytes.size() - so.strtab - 2, 8);
             so.bytes.back() = 'x';
             so.bytes[so.bytes.size() - 2] = 'x';
         },
         false},
    };
    for (const Case& c : cases) {
        elf_builder::Shared s;
        s.needed = {c.first_name};
        auto so = elf_builder::buildShared(s);
        c.patch(so);
        auto got = elf64::neededName(view(so.bytes), 0);
        ASSERT_EQ(got.has_value(), c.present) << c.what;
        if (got)
            EXPECT_EQ(str(*got), c.first_name) << c.what;
    }
}

TEST(Elf64Needed, AStringTableInAZeroFilledTailIsNotReadFromTheFileBytesAfterIt) {
    // A data segment with 0x40 file bytes (the dynamic table) and a zero tail
    // (.bss), then a read-only segment whose file bytes follow the data's in
    // the file and hold "\0liba.so\0". A DT_STRTAB at the data's first tail
    // byte has no file offset: the name is not that of the bytes after it.
    elf_builder::Layout l;
    // Written by hand instead of with buildShared, because the case needs a zero tail directly
    // before other file bytes.
    l.type = elf64::ET_DYN;
    l.entry = 0;
    l.segments = {{PT_LOAD, 0x1000, 0x40, 0x1000, elf64::PF_R | elf64::PF_W},
                  {PT_LOAD, 0x3000, 0x10, 0x10, elf64::PF_R},
                  {elf_builder::PT_DYNAMIC, 0x1000, 0x40, 0x40, elf64::PF_R}};
    File f = elf_builder::build(l);
    const uint64_t dyn = elf_builder::segmentOffset(l, 0);
    // A misaligned table would be refused for that alone and would hide what is tested here.
    ASSERT_EQ(dyn % 8, 0u);
    const uint64_t strings = elf_builder::segmentOffset(l, 1);
    ASSERT_EQ(strings, dyn + 0x40) << "the strings follow the table in the file";
    const char text[] = "\0liba.so";
    // Copies 9 bytes: the leading NUL, the 7 of the name and the closing NUL. They fit the
    // segment's 0x10, and the name starts at offset 1.
    std::memcpy(&f[strings], text, sizeof text);
    auto withStrtab = [&](uint64_t strtab) {
        File g = f;
        // Needed library at string offset 1, string table address, string table size, end marker:
        // four entries of 16 bytes fill the segment's 0x40 file bytes exactly.
        const uint64_t entries[][2] = {{1, 1}, {5, strtab}, {10, 0x10}, {0, 0}};
        for (size_t i = 0; i < 4; ++i) {
            put(g, dyn + 16 * i, entries[i][0], 8);
            put(g, dyn + 16 * i + 8, entries[i][1], 8);
        }
        return g;
    };
    // 0x1040 is 0x1000 + 0x40, the first address of the tail. Adding that distance to the
    // segment's file offset without checking the file size would give dyn + 0x40, the very place
    // where the strings lie.
    const File in_tail = withStrtab(0x1040);
    EXPECT_EQ(elf64::vaddrToOffset(view(in_tail), 0x103f), dyn + 0x3f) << "the last file byte";
    EXPECT_EQ(elf64::vaddrToOffset(view(in_tail), 0x1040), std::nullopt) << "one past it";
    ASSERT_TRUE(elf64::neededCount(view(in_tail)).ok());
    // Counting needs no strings, so it succeeds where the name cannot be found.
    EXPECT_EQ(elf64::neededCount(view(in_tail)).value(), 1u);
    EXPECT_EQ(elf64::neededName(view(in_tail), 0), std::nullopt);
    // The same bytes, reached through their own segment, are the name.
    const File in_segment = withStrtab(0x3000);
    const auto named = elf64::neededName(view(in_segment), 0);
    ASSERT_TRUE(named);
    EXPECT_EQ(str(*named), "liba.so");
}

// Addresses come back with the base added, while sizes and counts are as the file states them.
TEST(Elf64Dynamic, GathersTheTablesOfASharedObject) {
    const uint64_t base = 0x10000000;
    elf_builder::Shared s;
    s.needed = {"libc.so"};
    s.soname = "libm.so";
    s.symbols = 25;
    s.extra = {{elf64::DT_SYMENT, 24}};
    auto so = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(so.bytes), base);
    ASSERT_TRUE(r.ok()) << name(r.error());
    const elf64::DynamicInfo& d = r.value();
    EXPECT_EQ(d.symtab, base + so.symtab);
    EXPECT_EQ(d.strtab, base + so.strtab);
    EXPECT_EQ(d.strsz, so.strsz);
    // The dynamic table holds no number of symbols; it is taken from the size of the symbol
    // section, at 24 bytes a symbol.
    EXPECT_EQ(d.sym_count, 25u);
    EXPECT_EQ(d.rela, base + so.rela);
    EXPECT_EQ(d.rela_size, 48u);
    EXPECT_EQ(d.rela_ent, 24u);
    EXPECT_EQ(d.jmprel, base + so.jmprel);
    EXPECT_EQ(d.jmprel_size, 24u);
    // An address in the loaded string table, base + table + offset, and not an offset as in the
    // file.
    EXPECT_EQ(d.soname, base + so.strtab + so.soname_off);
}

TEST(Elf64Dynamic, AbsentTagsAndRepeats) {
    elf_builder::Shared s;
    s.relas = 0;
    s.jmprels = 0;
    // These come after the entries the builder writes itself, so they act as repeats: 7 replaces
    // the real size, then 5 replaces 7. The third is a tag that leaves the results alone.
    s.extra = {{elf64::DT_STRSZ, 7}, {elf64::DT_STRSZ, 5}, {0x6ffffef5, 0x1234}};
    auto so = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(so.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().rela, 0u);
    EXPECT_EQ(r.value().rela_size, 0u);
    EXPECT_EQ(r.value().rela_ent, 24u) << "DT_RELAENT absent";
    EXPECT_EQ(r.value().jmprel, 0u);
    // Stays 0 when there is no name, instead of becoming the base or the start of the string
    // table.
    EXPECT_EQ(r.value().soname, 0u);
    EXPECT_EQ(r.value().strsz, 5u) << "the last of a repeated tag";
    EXPECT_EQ(r.value().sym_count, 3u);
}

// Callers can tell apart an unreadable header, an image without a dynamic table, a bad dynamic
// table and a bad symbol table, so each case checks the particular error and not just the refusal.
TEST(Elf64Dynamic, ErrorsTellTheFaultApart) {
    using Patch = std::function<void(elf_builder::SharedFile&)>;
    struct Case {
        const char* what;
        elf_builder::Shared shape;
        Patch patch;
        Error expected;
    };
    auto keep = [](elf_builder::SharedFile&) {};
    elf_builder::Shared plain;
    elf_builder::Shared stripped;
    stripped.section_headers = false;
    elf_builder::Shared overflowing;
    // The value is 2^64 - 0x100; with the base of 0x1000 used below, the sum wraps to 0xf00. As
    // the last entry with its tag it takes the place of the builder's own.
    overflowing.extra = {{elf64::DT_RELA, ~0ull - 0xff}};
    elf_builder::Shared wide_records;
    wide_records.extra = {{elf64::DT_SYMENT, 32}};
    // The first section header is the null one, so the symbol section is the second, 64 bytes on.
    // Patches use +16 for its address, +32 for its size and +56 for its entry size.
    auto shdr = [](elf_builder::SharedFile& so) { return so.shdrs + 64; };
    const Case cases[] = {
        {"63 bytes", plain, [](elf_builder::SharedFile& so) { so.bytes.resize(63); },
         Error::BadHeader},
        {"program header outside the file", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, 32, so.bytes.size() - 100, 8); },
         Error::BadHeader},
        {"no PT_DYNAMIC", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1), 4, 4); },
         Error::NotSharedObject},
        {"PT_DYNAMIC with p_filesz 0", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 32, 0, 8); },
         Error::NotSharedObject},
        {"PT_DYNAMIC at address 0", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 16, 0, 8); },
         Error::NotSharedObject},
        {"table in the zero-filled tail", plain,
         [](elf_builder::SharedFile& so) {
             // Grows the segment's memory so that 0x8000 lies inside it but past its file bytes.
             // The table's address is then mapped, yet has nothing in the file to read.
             put(so.bytes, so.phdr(0) + 40, 0x10000, 8);
             put(so.bytes, so.phdr(1) + 16, 0x8000, 8);
         },
         Error::BadDynamic},
        {"table past the file", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, so.phdr(1) + 32, 0x10000, 8); },
         Error::BadDynamic},
        {"address wraps with the base", overflowing, keep, Error::BadDynamic},
        {"stripped of section headers", stripped, keep, Error::BadSymbolTable},
        {"no SHT_DYNSYM at DT_SYMTAB", plain,
         [=](elf_builder::SharedFile& so) { put(so.bytes, shdr(so) + 16, 0x8, 8); },
         Error::BadSymbolTable},
        {"sh_entsize 16", plain,
         [=](elf_builder::SharedFile& so) { put(so.bytes, shdr(so) + 56, 16, 8); },
         Error::BadSymbolTable},
        {"sh_entsize 32, sh_size a multiple of 24 as well", plain,
         [=](elf_builder::SharedFile& so) {
             // A size of 96 is three records of 32 and also four of 24, so the size passes either
             // way and the entry size alone is wrong.
             put(so.bytes, shdr(so) + 56, 32, 8);
             put(so.bytes, shdr(so) + 32, 96, 8);
         },
         Error::BadSymbolTable},
        {"DT_SYMENT 32", wide_records, keep, Error::BadSymbolTable},
        {"sh_size not a multiple of 24", plain,
         [=](elf_builder::SharedFile& so) { put(so.bytes, shdr(so) + 32, 70, 8); },
         Error::BadSymbolTable},
        {"65537 symbols", plain,
         [=](elf_builder::SharedFile& so) {
             put(so.bytes, shdr(so) + 32, 24 * 65537ull, 8);
             // Gives the file room for that many symbols, so the limit of 65536 is what refuses it
             // and not the end of the file.
             so.bytes.resize(so.bytes.size() + 24 * 65537);
         },
         Error::BadSymbolTable},
        {"symbols running past the file", plain,
         [=](elf_builder::SharedFile& so) { put(so.bytes, shdr(so) + 32, 24 * 1000, 8); },
         Error::BadSymbolTable},
        {"section headers outside the file", plain,
         [](elf_builder::SharedFile& so) { put(so.bytes, 40, so.shdrs + 32, 8); },
         Error::BadSymbolTable},
        {"symbol table outside every segment", plain,
         [=](elf_builder::SharedFile& so) {
             // The section and DT_SYMTAB are moved to the same address, so they still match each
             // other and the refusal comes from the address having no segment.
             put(so.bytes, shdr(so) + 16, 0x900000, 8);
             // Has no bound of its own: it relies on the builder having written a DT_SYMTAB entry.
             for (uint64_t at = so.dynamic;; at += 16)
                 if (elf::dynAt(view(so.bytes), at)->tag == elf64::DT_SYMTAB) {
                     put(so.bytes, at + 8, 0x900000, 8);
                     break;
                 }
         },
         Error::BadSymbolTable},
    };
    for (const Case& c : cases) {
        auto so = elf_builder::buildShared(c.shape);
        c.patch(so);
        // The base is not 0, because the wrapping case depends on adding it.
        auto r = elf64::dynamicInfo(view(so.bytes), 0x1000);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(name(r.error()), name(c.expected)) << c.what;
    }
}

TEST(Elf64Dynamic, SymbolTableLimits) {
    // Without DT_SYMTAB nothing needs the section headers.
    elf_builder::Shared s;
    s.symbols = 0;
    s.section_headers = false;
    // Stripping is no fault by itself; the same missing section headers are an error above only
    // because that object has a symbol table to measure.
    auto none = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(none.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().sym_count, 0u);
    EXPECT_EQ(r.value().symtab, 0u);

    // 65536 symbols are the most a table may declare.
    auto so = elf_builder::buildShared({});
    put(so.bytes, so.shdrs + 64 + 32, 24 * 65536ull, 8);
    // Makes the file end exactly where the last symbol does, so the largest count is tested
    // together with the tightest fit.
    so.bytes.resize(so.symtab + 24 * 65536);
    EXPECT_EQ(elf64::dynsymCount(view(so.bytes), so.symtab), 65536u);
    r = elf64::dynamicInfo(view(so.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().sym_count, 65536u);
    // The section is matched by its exact start, so the address of the second symbol finds nothing
    // although it lies inside the table.
    EXPECT_FALSE(elf64::dynsymCount(view(so.bytes), so.symtab + 24)) << "no section there";
}

} // namespace
