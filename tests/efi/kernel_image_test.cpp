/*
 * Builds small ELF files in memory and passes them to checkKernel and copySegments. A Layout
 * becomes bytes through elf_builder::build, and some cases then damage those bytes before the
 * check. Malformed files come back as an error value, while sums that overflow halt with a text on
 * the serial log. An accepted file yields a plan, which copySegments then needs to place the
 * segments and fill in the physical base.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "efi/kernel_image.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/support/elf_builder.hpp"

namespace {

using elf_builder::PT_LOAD;
using errors::Error;
using kernel_image::checkKernel;

// This is 2^64 - 2^31, so offsets below 0x80000000 can be added without wrapping.
constexpr uint64_t KBASE = 0xffffffff80000000ull;

// Copies by pointer and length, and lets a failed comparison print the error's name instead of a
// bare number.
std::string name(Error e) {
    Text t = errors::errorName(e);
    return std::string(t.ptr, t.len);
}

kernel_image::CheckResult check(const std::vector<uint8_t>& f) {
    return checkKernel(f.data(), f.size());
}

// A Segment lists type, virtual address, file size and memory size, so this one has 0x100 bytes in
// the file and 0x1000 in memory. Cases change one field of it at a time, or a few, to reach a
// particular check.
elf_builder::Layout oneSegment() {
    elf_builder::Layout s;
    s.segments = {{PT_LOAD, KBASE, 0x100, 0x1000}};
    return s;
}

std::vector<uint8_t> withSegments(std::vector<elf_builder::Segment> segs) {
    elf_builder::Layout s;
    s.segments = std::move(segs);
    return elf_builder::build(s);
}

TEST(CheckKernel, RefusesMalformedFilesWithTheFirstFailingCheck) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> file;
        Error expected;
    };
    const elf_builder::Segment note{elf_builder::PT_NOTE, 0, 0x10, 0x10};
    const Case cases[] = {
        {"63 bytes with the magic",
         [] {
             return std::vector<uint8_t>{0x7F, 'E', 'L', 'F'};
         },
         Error::BadHeader},
        {"not ELF",
         [] {
             auto f = elf_builder::build(oneSegment());
             f[1] = 'X';
             return f;
         },
         Error::NotElf64},
        {"class 1",
         [] {
             auto s = oneSegment();
             s.elf_class = 1;
             return elf_builder::build(s);
         },
         Error::NotElf64},
        {"AArch64",
         [] {
             auto s = oneSegment();
             s.machine = 183;
             s.type = 3; // the machine is checked first
             return elf_builder::build(s);
         },
         Error::NotX86_64},
        {"shared object",
         [] {
             auto s = oneSegment();
             s.type = 3;
             return elf_builder::build(s);
         },
         Error::NotExecutable},
        {"phentsize 32 with no headers",
         [] {
             elf_builder::Layout s;
             // The entry size is checked even with no entries to read. Without that check this
             // file would end as EmptyImage, like the next case.
             s.phentsize = 32;
             return elf_builder::build(s);
         },
         Error::BadHeader},
        {"no program headers", [] { return elf_builder::build(elf_builder::Layout{}); },
         Error::EmptyImage},
        {"only PT_NOTE and PT_GNU_STACK",
         [&] {
             return withSegments({note, {elf_builder::PT_GNU_STACK, 0, 0, 0}});
         },
         Error::EmptyImage},
        {"PT_LOAD with memsz 0",
         [] {
             // A loadable segment without memory does not count as one, so the image is still
             // empty.
             return withSegments({{PT_LOAD, KBASE, 0, 0}});
         },
         Error::EmptyImage},
        {"nine PT_LOAD",
         [] {
             std::vector<elf_builder::Segment> segs;
             // Eight loadable segments are accepted further down, which makes nine the first count
             // refused.
             for (uint64_t i = 0; i < 9; ++i)
                 segs.push_back({PT_LOAD, KBASE + i * 0x1000, 0x10, 0x1000});
             return withSegments(segs);
         },
         Error::TooManySegments},
        {"filesz above memsz",
         [] {
             return withSegments({{PT_LOAD, KBASE, 0x20, 0x10}});
         },
         Error::BadHeader},
        {"program headers one byte past the end",
         [] {
             // The ELF header takes 64 bytes and each program header 56, so the two headers cover
             // bytes 64 to 175. Their p_offset fields lie 8 bytes in, at 72 and 128.
             auto f = withSegments({{PT_LOAD, KBASE, 0, 0x1000}, {PT_LOAD, KBASE, 0, 0x1000}});
             elf_builder::put(f, 64 + 8, 0, 8); // no file bytes: offsets inside the file
             elf_builder::put(f, 120 + 8, 0, 8);
             f.pop_back(); // the file ends inside the second header
             return f;
         },
         Error::BadHeader},
        {"segment one byte past the end",
         [] {
             auto f = withSegments({{PT_LOAD, KBASE, 0x80, 0x1000}});
             // The segment's data ends the file, so dropping a byte leaves 0x7f of the 0x80 bytes
             // its header claims.
             f.pop_back();
             return f;
         },
         Error::SegmentOutOfFile},
        {"virt_base inside a page",
         [] {
             return withSegments({{PT_LOAD, KBASE + 0x10, 0x10, 0x1000}});
         },
         Error::BadHeader},
    };
    for (const Case& c : cases) {
        auto r = check(c.file());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(name(r.error), name(c.expected)) << c.what;
    }
}

TEST(CheckKernel, PlansTheSpanOfTheLoadableSegments) {
    // The system's own layout: four loadable segments, a large zero tail.
    elf_builder::Layout s;
    s.entry = KBASE;
    // The span reaches from the lowest start to the highest end in memory: 0x18000 + 0x54000 =
    // 0x6c000. The last segment has no file bytes, so file sizes would give too small an image.
    // The PT_GNU_RELRO entry is left out, hence four segments from five headers.
    s.segments = {{PT_LOAD, KBASE, 0xf000, 0xf000},
                  {PT_LOAD, KBASE + 0x10000, 0x3000, 0x3000},
                  {elf_builder::PT_GNU_RELRO, KBASE + 0x14000, 0x10, 0x10},
                  {PT_LOAD, KBASE + 0x14000, 0x1000, 0x2000},
                  {PT_LOAD, KBASE + 0x18000, 0, 0x54000}};
    auto r = check(elf_builder::build(s));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.plan.entry, KBASE);
    EXPECT_EQ(r.plan.virt_base, KBASE);
    EXPECT_EQ(r.plan.virt_end, 0xffffffff8006c000ull);
    EXPECT_EQ(r.plan.image_size, 0x6c000u);
    EXPECT_EQ(r.plan.segment_count, 4u);
    // The physical base is still unknown here; copySegments sets it in the plan it returns.
    EXPECT_EQ(r.plan.phys_base, 0u);

    // Nine headers of which one is not loadable pass; segments out of order
    // and an entry outside the span are taken as they are; the size rounds up.
    std::vector<elf_builder::Segment> segs = {{elf_builder::PT_GNU_RELRO, KBASE, 0x10, 0x10}};
    // Counting down puts the highest segment first. The lowest start is KBASE + 0x1000 and the
    // highest end KBASE + 0x8000 + 0x801 = KBASE + 0x8801. The difference, 0x7801, rounds up to an
    // image size of 0x8000, while virt_end keeps its unrounded value.
    for (uint64_t i = 8; i > 0; --i)
        segs.push_back({PT_LOAD, KBASE + i * 0x1000, 0x10, 0x801});
    elf_builder::Layout nine;
    nine.entry = 0x1234;
    nine.segments = segs;
    r = check(elf_builder::build(nine));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.plan.entry, 0x1234u);
    EXPECT_EQ(r.plan.virt_base, KBASE + 0x1000);
    EXPECT_EQ(r.plan.virt_end, KBASE + 0x8801);
    EXPECT_EQ(r.plan.image_size, 0x8000u);
    EXPECT_EQ(r.plan.segment_count, 8u);
}

TEST(CheckKernel, OverflowingSumsStopTheLoader) {
    struct Case {
        const char* what;
        elf_builder::Segment seg;
        uint64_t patch_at, patch_value; // patch_at 0: none
        const char* text;
    };
    // Each row wraps one sum past 2^64. 0xfffffffffffff000 + 0x2000 gives 0x1000. The patched
    // p_offset 0xfffffffffffffffb + 0x10 gives 0xb. In the last row the segment's own end still
    // fits, and only the rounding wraps: 0xfffffffffffffff0 + 0xfff gives 0xfef.
    const Case cases[] = {
        {"vaddr + memsz", {PT_LOAD, 0xfffffffffffff000ull, 0, 0x2000}, 0, 0, "段虚拟末端溢出"},
        {"offset + filesz", {PT_LOAD, KBASE, 0x10, 0x1000}, 64 + 8, ~0ull - 4, "段文件末端溢出"},
        {"virt_end - virt_base + 4095",
         {PT_LOAD, 0, 0, 0xfffffffffffffff0ull},
         0,
         0,
         "映像大小溢出"},
    };
    for (const Case& c : cases) {
        // The serial text is compared in full, so output from the previous case has to be cleared
        // first.
        fake::reset();
        auto f = withSegments({c.seg});
        if (c.patch_at != 0)
            elf_builder::put(f, c.patch_at, c.patch_value, 8);
        EXPECT_THROW(check(f), fake::Halted) << c.what;
        EXPECT_EQ(fake::hw().serial(),
                  std::string("[initvorn] 装载失败：内部检查失败：") + c.text + "\r\n")
            << c.what;
    }
}

TEST(CopySegments, PlacesSegmentsAtTheirOffsetsAndZeroFillsTheirTails) {
    elf_builder::Layout s;
    // The higher segment comes first in the list, so placement has to follow the address relative
    // to virt_base and not the order of the headers.
    s.segments = {{PT_LOAD, KBASE + 0x3000, 0, 0x1000}, // p_filesz 0: all zero
                  {PT_LOAD, KBASE, 0x20, 0x1000},
                  {elf_builder::PT_NOTE, KBASE + 0x1000, 0x10, 0x10}};
    auto f = elf_builder::build(s);
    auto r = check(f);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.plan.image_size, 0x4000u);

    // The filler differs from zero, which lets the loops below tell bytes that were zeroed from
    // bytes that were never written.
    std::vector<uint8_t> landing(0x4000, 0xEE);
    auto addr = reinterpret_cast<uint64_t>(landing.data());
    // One byte less than image_size is refused through the result, without a halt.
    EXPECT_FALSE(kernel_image::copySegments(f.data(), f.size(), r.plan, addr, 0x3fff).ok);
    auto copied = kernel_image::copySegments(f.data(), f.size(), r.plan, addr, landing.size());
    ASSERT_TRUE(copied.ok);
    EXPECT_EQ(copied.plan.phys_base, addr);
    // The segment at KBASE has index 1 in the list above, the number its expected pattern is asked
    // for.
    for (uint64_t i = 0; i < 0x20; ++i)
        ASSERT_EQ(landing[i], elf_builder::patternByte(1, i)) << i;
    // The part of the segment's memory beyond its 0x20 file bytes must be cleared, since the
    // landing area holds old data.
    for (uint64_t i = 0x20; i < 0x1000; ++i)
        ASSERT_EQ(landing[i], 0) << i;
    // Between segments nothing is written (the note is not loaded).
    for (uint64_t i = 0x1000; i < 0x3000; ++i)
        ASSERT_EQ(landing[i], 0xEE) << i;
    for (uint64_t i = 0x3000; i < 0x4000; ++i)
        ASSERT_EQ(landing[i], 0) << i;
}

} // namespace
