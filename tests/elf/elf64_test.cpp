#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hal/mem/ptwalk.hpp"
#include "kernel/orik/kelt/elf/elf64.hpp"
#include "tests/loader/elf_builder.hpp"

namespace {

using elf_builder::PT_LOAD;
using elf_builder::put;
using File = std::vector<uint8_t>;

// End of the user half, exclusive: a segment may end exactly here, but one byte more is refused,
// because its last page would then lie above the limit.
constexpr uint64_t USER_MAX = 1ull << 47;

// The Text borrows the vector's bytes and a plan's pieces point into them, so the File must stay
// alive and keep its size while either is in use. A temporary File will do only when nothing after
// the statement reads file bytes.
Text view(const File& f) { return Text(reinterpret_cast<const char*>(f.data()), f.size()); }

// Gives failure messages a readable error. The length is passed along, so the text needs no NUL at
// its end.
std::string name(Error e) {
    Text t = errorName(e);
    return std::string(t.ptr, t.len);
}

std::string str(Text t) { return std::string(t.ptr, t.len); }

// An executable: code at 0x401000, data with a zero tail at 0x403000.
elf_builder::Layout exec() {
    elf_builder::Layout l;
    l.entry = 0x401010;
    // Tests patch these headers by index through phdr(): 0 is the code, 1 the stack header, 2 the
    // data. Reordering the list would make those patches hit the wrong header. The numbers are
    // address, file size and memory size, so the data has 0x40 file bytes and 0x1fc0 zeros.
    l.segments = {{PT_LOAD, 0x401000, 0x80, 0x80, elf64::PF_X},
                  {elf_builder::PT_GNU_STACK, 0, 0, 0},
                  {PT_LOAD, 0x403000, 0x40, 0x2000, elf64::PF_W}};
    return l;
}

// The patch runs on the finished bytes, so a case can make one field disagree with the rest of the
// image. Patches use the file header's own offsets: 16 is e_type, 18 e_machine, 32 e_phoff, 54
// e_phentsize and 56 e_phnum.
File execWith(std::function<void(File&)> patch) {
    File f = elf_builder::build(exec());
    patch(f);
    return f;
}

// File offset of program header i: the table follows the 64-byte file header and each entry takes
// 56 bytes, so phdr(2) is 176. Callers add the field's offset: 0 for p_type, 8 for p_offset, 16
// for p_vaddr, 32 for p_filesz, 40 for p_memsz.
uint64_t phdr(int i) { return 64 + 56 * uint64_t(i); }

// imageType reports the e_type of any well-formed ELF64 x86-64 header, even one that cannot be
// loaded, and an empty optional for the rest. 63 bytes is one short of a whole file header.
TEST(Elf64Classify, AcceptsOnlyElf64X86_64) {
    struct Case {
        const char* what;
        File file;
        std::optional<uint16_t> type;
    };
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
        // probe accepts ET_EXEC alone. An empty optional compares unequal to it, so the rows
        // without a type expect false here too.
        EXPECT_EQ(elf64::probe(view(c.file)), c.type == elf64::ET_EXEC) << c.what;
    }
}

TEST(Elf64Plan, ExecutableBoundsCoverItsLoadedSegments) {
    File f = elf_builder::build(exec());
    auto r = elf64::planLoad(view(f));
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().entry, 0x401010u);
    EXPECT_EQ(r.value().min_vaddr, 0x401000u);
    EXPECT_EQ(r.value().max_vaddr, 0x405000u);
    EXPECT_EQ(r.value().segments, 2u);
    EXPECT_EQ(r.value().size(), 0x4000u);
}

TEST(Elf64Plan, RefusesBrokenExecutables) {
    struct Case {
        const char* what;
        File file;
    };
    auto onlySegment = [](elf_builder::Segment s) {
        elf_builder::Layout l;
        l.entry = 0x1000;
        l.segments = {s};
        return elf_builder::build(l);
    };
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
             put(f, phdr(2) + 16, ~0ull - 0x27ff, 8); // ends 0x800 below 2^64
         })},
        {"last page crosses into the kernel half",
         onlySegment({PT_LOAD, USER_MAX - 0x1000, 0x10, 0x1001})},
        {"kernel-half address", onlySegment({PT_LOAD, 0xffffffff80000000ull, 0x10, 0x10})},
    };
    for (const Case& c : cases) {
        auto r = elf64::planLoad(view(c.file));
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), Error::BadImage) << c.what;
    }
}

TEST(Elf64Plan, AcceptsSegmentsReachingTheTopOfTheUserHalf) {
    elf_builder::Layout l;
    l.entry = USER_MAX - 0x1000;
    l.segments = {{PT_LOAD, USER_MAX - 0x1000, 0x10, 0x1000}};
    File f = elf_builder::build(l);
    auto r = elf64::planLoad(view(f));
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().max_vaddr, USER_MAX);
}

TEST(Elf64Plan, SharedObjectIsPlacedAtTheBase) {
    const uint64_t base = 0x40000000;
    auto so = elf_builder::buildShared({});
    auto r = elf64::planLoadShared(view(so.bytes), base);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().entry, base + 0x100);
    EXPECT_EQ(r.value().min_vaddr, base);
    EXPECT_EQ(r.value().max_vaddr, base + so.bytes.size());
    EXPECT_EQ(r.value().segments, 1u);

    auto seg = elf64::segmentAt(view(so.bytes), base, 0);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->vaddr, base);
    EXPECT_EQ(seg->page_end, base + 0x1000);
    EXPECT_FALSE(elf64::segmentAt(view(so.bytes), base, 1)) << "PT_DYNAMIC is not loaded";

    // Only the magic is checked on this path: the caller classified the image.
    File exe = elf_builder::build(exec());
    EXPECT_TRUE(elf64::planLoadShared(view(exe), 0x1000000).ok());

    struct Bad {
        const char* what;
        uint64_t base;
    };
    for (Bad b :
         {Bad{"base + p_vaddr past the user half", USER_MAX - 0x100},
          Bad{"base + p_vaddr wraps", ~0ull - 0x10}, Bad{"base + e_entry wraps", ~0ull - 0xff}}) {
        auto bad = elf64::planLoadShared(view(so.bytes), b.base);
        ASSERT_FALSE(bad.ok()) << b.what;
        EXPECT_EQ(bad.error(), Error::BadImage) << b.what;
    }
    File wrong_magic = so.bytes;
    wrong_magic[0] = 0;
    EXPECT_FALSE(elf64::planLoadShared(view(wrong_magic), base).ok());
}

TEST(Elf64Segments, ZeroFilledSegmentCoversTwoPages) {
    elf_builder::Layout l;
    l.segments = {{PT_LOAD, 0x1000, 0, 8192, 0}};
    File f = elf_builder::build(l);
    auto r = elf64::planLoad(view(f));
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().min_vaddr, 0x1000u);
    EXPECT_EQ(r.value().max_vaddr, 0x3000u);
    auto seg = elf64::segmentAt(view(f), 0, 0);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->page_start, 0x1000u);
    EXPECT_EQ(seg->page_end, 0x3000u);
    EXPECT_EQ(seg->file.len, 0u);
}

TEST(Elf64Segments, UnalignedSegmentKeepsItsOffsetInThePage) {
    elf_builder::Layout l;
    l.segments = {{PT_LOAD, 0x5234, 16, 16, 0}};
    File f = elf_builder::build(l);
    ASSERT_TRUE(elf64::planLoad(view(f)).ok());
    auto seg = elf64::segmentAt(view(f), 0, 0);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->vaddr, 0x5234u);
    EXPECT_EQ(seg->page_start, 0x5000u);
    EXPECT_EQ(seg->page_end, 0x6000u);
    ASSERT_EQ(seg->file.len, 16u);
    EXPECT_EQ(seg->file.ptr, view(f).ptr + elf_builder::segmentOffset(l, 0));
    EXPECT_EQ(uint8_t(seg->file[15]), elf_builder::patternByte(0, 15));
}

TEST(Elf64Segments, PageFlagsFollowTheSegmentFlags) {
    using namespace ptwalk;
    struct Case {
        uint32_t p_flags;
        uint64_t page_flags;
    };
    const Case cases[] = {
        {0, PTE_USER | PTE_NX},
        {4, PTE_USER | PTE_NX}, // PF_R alone: readable is the default
        {elf64::PF_W, PTE_USER | PTE_WRITE | PTE_NX},
        {elf64::PF_X, PTE_USER},
        {elf64::PF_W | elf64::PF_X, PTE_USER | PTE_WRITE},
    };
    for (const Case& c : cases) {
        elf_builder::Layout l;
        l.segments = {{PT_LOAD, 0x1000, 8, 8, c.p_flags}};
        File f = elf_builder::build(l);
        auto seg = elf64::segmentAt(view(f), 0, 0);
        ASSERT_TRUE(seg) << c.p_flags;
        EXPECT_EQ(seg->page_flags, c.page_flags) << c.p_flags;
    }
}

TEST(Elf64Segments, SegmentsSharingAPageAreBothLaidOut) {
    // The later segment's page replaces the earlier one's when mapped; the
    // reader lays out both as the file says.
    elf_builder::Layout l;
    l.segments = {{PT_LOAD, 0x1000, 0x10, 0x10, elf64::PF_X},
                  {PT_LOAD, 0x1800, 0x10, 0x10, elf64::PF_W}};
    File f = elf_builder::build(l);
    auto r = elf64::planLoad(view(f));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().segments, 2u);
    EXPECT_EQ(elf64::segmentAt(view(f), 0, 1)->page_start, 0x1000u);
}

// An address has an offset only if file bytes back it. The data segment has 0x40 of them, so
// 0x40303f is the last with an offset, and 0x403040 has none although it is part of the loaded
// image.
TEST(Elf64Offsets, OnlyTheFilePartOfALoadSegmentHasOffsets) {
    elf_builder::Layout l = exec();
    File f = elf_builder::build(l);
    // Index 2, because the stack header takes index 1 in the layout even though it loads nothing.
    const uint64_t data_off = elf_builder::segmentOffset(l, 2);
    struct Case {
        const char* what;
        uint64_t vaddr;
        std::optional<uint64_t> offset;
    };
    const Case cases[] = {
        {"first code byte", 0x401000, elf_builder::segmentOffset(l, 0)},
        {"last code byte", 0x40107f, elf_builder::segmentOffset(l, 0) + 0x7f},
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
    // The lookup walks the headers in order and stops at the first match, so it answers here
    // although planLoad would refuse an image whose table leaves the file.
    EXPECT_EQ(elf64::vaddrToOffset(view(outside), 0x403000), data_off)
        << "headers before the first bad one still count";
    // Type 0 takes both load headers out of the search, which then goes on into the headers the
    // file does not hold and has to end without an offset.
    put(outside, phdr(0) + 0, 0, 4);
    put(outside, phdr(2) + 0, 0, 4);
    EXPECT_EQ(elf64::vaddrToOffset(view(outside), 0x403000), std::nullopt);
    EXPECT_EQ(elf64::vaddrToOffset(Text("short"), 0), std::nullopt);
}

elf_builder::SharedFile sharedNeeding(int n) {
    elf_builder::Shared s;
    for (int i = 0; i < n; ++i)
        s.needed.push_back("libn" + std::to_string(i) + ".so");
    return elf_builder::buildShared(s);
}

// Indices run from 0 to count - 1, and the one after gives nothing. A ninth library makes the
// count an error rather than being dropped, so a caller cannot mistake a cut-off list for a
// complete one.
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
            EXPECT_GE(got->ptr, view(so.bytes).ptr);
        }
        EXPECT_FALSE(elf64::neededName(view(so.bytes), n)) << "one past the last";
    }
    auto nine = sharedNeeding(9);
    auto count = elf64::neededCount(view(nine.bytes));
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error(), Error::BadDynamic);

    // An image without PT_DYNAMIC counts as needing zero libraries here, whereas dynamicInfo
    // reports NotSharedObject for a missing PT_DYNAMIC.
    File exe = elf_builder::build(exec());
    ASSERT_TRUE(elf64::neededCount(view(exe)).ok());
    EXPECT_EQ(elf64::neededCount(view(exe)).value(), 0u) << "a static image needs nothing";
    EXPECT_FALSE(elf64::neededName(view(exe), 0));
}

TEST(Elf64Needed, EntriesAfterTheEndMarkerDoNotCount) {
    elf_builder::Shared s;
    s.needed = {"liba.so"};
    // The first extra entry ends the table early, ahead of two more DT_NEEDED entries that still
    // lie within p_filesz. A scan that went by the size alone would count 3.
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
    // phdr(1) is PT_DYNAMIC in a built shared object. Changing only its p_vaddr is enough to have
    // the table refused, so its place is found through the load segments and not taken from
    // p_offset alone. In the last row the size 2^64 - 9 plus the table's offset would wrap to a
    // small number that looks as if it fitted.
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
        EXPECT_EQ(count.error(), Error::BadDynamic) << c.what;
        EXPECT_FALSE(elf64::neededName(view(so.bytes), 0)) << c.what;
    }
}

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
    // The offset has to be a multiple of 8: 8 is accepted although it is not 16-aligned, while 12
    // is refused although it is a multiple of 4.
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
        // Without this the shift would not equal the misalignment, and the rows would no longer
        // test what they say.
        ASSERT_EQ(so.dynamic % 16, 0u);
        File& f = so.bytes;
        // Source and destination overlap for every shift smaller than the table, which memmove
        // allows and memcpy does not.
        std::memmove(&f[so.dynamic + c.shift], &f[so.dynamic], so.dynamic_size);
        // The load segment puts the file at address 0, so one number serves as both p_offset and
        // p_vaddr. Setting only one of them would make the two disagree and add a second
        // difference to the case.
        const uint64_t at = c.outside ? 0x900000 : so.dynamic + c.shift;
        put(f, so.phdr(1) + 8, at, 8);
        put(f, so.phdr(1) + 16, at, 8);

        // All three readers are asked, because they have to agree on whether the table is usable.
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
    auto dynEntry = [](elf_builder::SharedFile& so, int64_t tag) {
        for (uint64_t at = so.dynamic; at < so.dynamic + so.dynamic_size; at += 16)
            if (elf64::readDyn(view(so.bytes), at).tag == tag)
                return at;
        ADD_FAILURE() << "no tag " << tag;
        return so.dynamic;
    };
    auto keep = [](elf_builder::SharedFile&) {};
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
             put(so.bytes, dynEntry(so, 10) + 8, ~0ull, 8);
             put(so.bytes, dynEntry(so, 1) + 8, so.bytes.size(), 8);
         },
         false},
        {"no NUL before the end of the file", "liba.so",
         [&](elf_builder::SharedFile& so) {
             put(so.bytes, dynEntry(so, 10) + 8, ~0ull, 8);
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

TEST(Elf64Dynamic, GathersTheTablesOfASharedObject) {
    const uint64_t base = 0x10000000;
    elf_builder::Shared s;
    s.needed = {"libc.so"};
    s.soname = "libm.so";
    s.symbols = 25;
    auto so = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(so.bytes), base);
    ASSERT_TRUE(r.ok()) << name(r.error());
    const elf64::DynamicInfo& d = r.value();
    EXPECT_EQ(d.symtab, base + so.symtab);
    EXPECT_EQ(d.strtab, base + so.strtab);
    EXPECT_EQ(d.strsz, so.strsz);
    EXPECT_EQ(d.sym_count, 25u);
    EXPECT_EQ(d.rela, base + so.rela);
    EXPECT_EQ(d.rela_size, 48u);
    EXPECT_EQ(d.rela_ent, 24u);
    EXPECT_EQ(d.jmprel, base + so.jmprel);
    EXPECT_EQ(d.jmprel_size, 24u);
    EXPECT_EQ(d.soname, base + so.strtab + so.soname_off);
}

TEST(Elf64Dynamic, AbsentTagsAndRepeats) {
    elf_builder::Shared s;
    s.relas = 0;
    s.jmprels = 0;
    // These follow the builder's own DT_STRSZ, so the tag appears three times and the last value,
    // 5, has to win. The last entry is a tag with no field in the checks below and must not
    // disturb the others.
    s.extra = {{elf64::DT_STRSZ, 7}, {elf64::DT_STRSZ, 5}, {0x6ffffef5, 0x1234}};
    auto so = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(so.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().rela, 0u);
    EXPECT_EQ(r.value().rela_size, 0u);
    // The record size falls back to 24 when no tag gives it, unlike the addresses and sizes, which
    // stay 0.
    EXPECT_EQ(r.value().rela_ent, 24u) << "DT_RELAENT absent";
    EXPECT_EQ(r.value().jmprel, 0u);
    EXPECT_EQ(r.value().soname, 0u);
    EXPECT_EQ(r.value().strsz, 5u) << "the last of a repeated tag";
    EXPECT_EQ(r.value().sym_count, 3u);
}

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
    overflowing.extra = {{elf64::DT_RELA, ~0ull - 0xff}};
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
        {"sh_size not a multiple of 24", plain,
         [=](elf_builder::SharedFile& so) { put(so.bytes, shdr(so) + 32, 70, 8); },
         Error::BadSymbolTable},
        {"65537 symbols", plain,
         [=](elf_builder::SharedFile& so) {
             put(so.bytes, shdr(so) + 32, 24 * 65537ull, 8);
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
             put(so.bytes, shdr(so) + 16, 0x900000, 8);
             for (uint64_t at = so.dynamic;; at += 16)
                 if (elf64::readDyn(view(so.bytes), at).tag == elf64::DT_SYMTAB) {
                     put(so.bytes, at + 8, 0x900000, 8);
                     break;
                 }
         },
         Error::BadSymbolTable},
    };
    for (const Case& c : cases) {
        auto so = elf_builder::buildShared(c.shape);
        c.patch(so);
        auto r = elf64::dynamicInfo(view(so.bytes), 0x1000);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(name(r.error()), name(c.expected)) << c.what;
    }
}

TEST(Elf64Dynamic, SymbolTableLimits) {
    // Without DT_SYMTAB nothing needs the section headers.
    elf_builder::Shared s;
    // A symbol count has to come from a section header, so an image that has DT_SYMTAB but no
    // section headers is refused, as the stripped case above shows. With no symbols there is
    // nothing to count, and the result is zero for both fields.
    s.symbols = 0;
    s.section_headers = false;
    auto none = elf_builder::buildShared(s);
    auto r = elf64::dynamicInfo(view(none.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().sym_count, 0u);
    EXPECT_EQ(r.value().symtab, 0u);

    // 65536 symbols are the most a table may declare.
    auto so = elf_builder::buildShared({});
    put(so.bytes, so.shdrs + 64 + 32, 24 * 65536ull, 8);
    // The file ends exactly where the table does, which is still allowed. The load segment keeps
    // its old size, so the table's end is held against the file and not against the segment.
    so.bytes.resize(so.symtab + 24 * 65536);
    EXPECT_EQ(elf64::dynsymCount(view(so.bytes), so.symtab), 65536u);
    r = elf64::dynamicInfo(view(so.bytes), 0);
    ASSERT_TRUE(r.ok()) << name(r.error());
    EXPECT_EQ(r.value().sym_count, 65536u);
    // The address has to equal the section's start; the second symbol lies inside the table but
    // does not identify it.
    EXPECT_FALSE(elf64::dynsymCount(view(so.bytes), so.symtab + 24)) << "no section there";
}

TEST(Elf64Read, RecordsDecodeAtAnyAlignment) {
    File f(64, 0);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uint8_t(i + 1);
    Text t = view(f);
    EXPECT_EQ(elf64::readU16(t, 1), 0x0302u);
    EXPECT_EQ(elf64::readU32(t, 3), 0x07060504u);
    EXPECT_EQ(elf64::readU64(t, 5), 0x0d0c0b0a09080706ull);

    elf64::Sym sym = elf64::readSym(t, 1);
    EXPECT_EQ(sym.name_off, 0x05040302u);
    EXPECT_EQ(sym.info, 0x06);
    EXPECT_EQ(sym.other, 0x07);
    EXPECT_EQ(sym.shndx, 0x0908);
    EXPECT_EQ(sym.value, 0x11100f0e0d0c0b0aull);
    EXPECT_EQ(sym.size, 0x1918171615141312ull);

    f[39] = 0xff; // a negative addend
    elf64::Rela rela = elf64::readRela(t, 16);
    EXPECT_EQ(rela.offset, 0x1817161514131211ull);
    EXPECT_EQ(rela.info >> 32, 0x201f1e1dull);
    EXPECT_LT(rela.addend, 0);

    elf64::Dyn dyn = elf64::readDyn(t, 48);
    EXPECT_EQ(uint64_t(dyn.tag), 0x3837363534333231ull);
}

} // namespace
