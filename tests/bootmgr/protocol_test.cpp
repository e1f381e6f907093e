/*
 * Checks how requests are found in a kernel image, how the base revision tag is answered, how the
 * config text is read and how a firmware memory map becomes the entry list for the kernel. The
 * scan tests append parts to an Image and run protocol::scan over its bytes; the builders give
 * word indexes while the scan reports byte offsets, hence the factor 8 in the expectations. The
 * memory map tests collect descriptors in a Map, send them through build and compare the entries
 * that come back. Each test makes its own input, so the tests depend on no order among themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bootmgr/protocol.hpp"
#include "efi/kernel_image.hpp"
#include "tests/support/elf_builder.hpp"
#include "tests/support/request_image.hpp"

namespace {

using protocol::NOT_FOUND;
using protocol::Request;
using protocol::ScanError;
using request_image::Image;
using request_image::KernelRequests;

protocol::ScanResult scan(Image& image) { return protocol::scan(image.bytes(), image.size()); }

TEST(Scan, FindsEveryRequestTheKernelPlacesInsideTheMarkers) {
    KernelRequests k;
    protocol::ScanResult r = scan(k.image);
    ASSERT_EQ(r.error, ScanError::none);
    EXPECT_EQ(r.requests, 10u);
    EXPECT_EQ(r.unknown, 0u);
    EXPECT_EQ(r.tag_at, k.tag * 8);
    // One row for each of the ten requests counted above. Together with the unknown count of 0
    // this shows that no request is merely counted without being found at its place.
    const std::pair<Request, size_t> expected[] = {
        {Request::mp, k.mp},
        {Request::hhdm, k.hhdm},
        {Request::memmap, k.memmap},
        {Request::framebuffer, k.framebuffer},
        {Request::rsdp, k.rsdp},
        {Request::smbios, k.smbios},
        {Request::executable_address, k.executable_address},
        {Request::bootloader_info, k.bootloader_info},
        {Request::module, k.module},
        {Request::stack_size, k.stack_size},
    };
    for (auto [request, word] : expected)
        EXPECT_EQ(r.offsetOf(request), word * 8) << int(request);
}

// The loaded image of an ELF kernel file, the requests in its data segment:
// the scan sees the segment where copySegments put it.
TEST(Scan, ReadsTheRequestsOfALoadedKernelFile) {
    KernelRequests k;
    constexpr uint64_t KBASE = 0xffffffff80000000ull;
    elf_builder::Layout layout;
    // The requests go into the second segment, which starts 0x1000 above the first. An offset in
    // the loaded image is therefore 0x1000 plus the word index times 8.
    layout.segments = {{elf_builder::PT_LOAD, KBASE, 0x200, 0x1000, 5},
                       {elf_builder::PT_LOAD, KBASE + 0x1000, k.image.size(), 0x2000, 6}};
    std::vector<uint8_t> file = elf_builder::build(layout);
    // Puts the request image over the bytes of segment 1 in the finished file. This must come
    // before checkKernel and copySegments read the file; the segment was laid out with
    // k.image.size() bytes, so the copy fits.
    std::memcpy(file.data() + elf_builder::segmentOffset(layout, 1), k.image.bytes(),
                k.image.size());
    auto checked = kernel_image::checkKernel(file.data(), file.size());
    ASSERT_TRUE(checked.ok);
    // Elements of 64 bits keep the buffer on the eight-byte grid the scan needs. The fill is not
    // zero, so memory that copySegments leaves alone can be told from memory it has cleared.
    std::vector<uint64_t> landing(checked.plan.image_size / 8, 0xAAAAAAAAAAAAAAAAull);
    auto placed =
        kernel_image::copySegments(file.data(), file.size(), checked.plan,
                                   reinterpret_cast<uintptr_t>(landing.data()), landing.size() * 8);
    ASSERT_TRUE(placed.ok);
    protocol::ScanResult r =
        protocol::scan(reinterpret_cast<uint8_t*>(landing.data()), placed.plan.image_size);
    ASSERT_EQ(r.error, ScanError::none);
    EXPECT_EQ(r.requests, 10u);
    EXPECT_EQ(r.offsetOf(Request::hhdm), 0x1000 + k.hhdm * 8);
    EXPECT_EQ(r.tag_at, 0x1000 + k.tag * 8);
}

TEST(Scan, CountsOnlyWhatLiesInTheWindowOfTheMarkers) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the case lambdas capture nothing; one that
        // captures would not convert.
        void (*make)(Image&);
        uint64_t requests;
        // Where an RSDP and an HHDM request compete for a count of 1, this tells which of the two
        // was kept; the count alone would not show it.
        bool hhdm_found;
    };
    const Case cases[] = {
        {"no markers: the whole image",
         [](Image& i) {
             // Without markers the window is the whole image. The filler comes first, so neither
             // request sits at offset 0.
             i.filler();
             i.request(limine_ids::HHDM_REQUEST);
             i.request(limine_ids::RSDP_REQUEST);
         },
         2, true},
        {"a request before the start marker",
         [](Image& i) {
             i.request(limine_ids::HHDM_REQUEST);
             i.startMarker();
             i.request(limine_ids::RSDP_REQUEST);
             i.endMarker();
         },
         1, false},
        {"a request behind the end marker",
         [](Image& i) {
             i.startMarker();
             i.request(limine_ids::RSDP_REQUEST);
             i.endMarker();
             i.request(limine_ids::HHDM_REQUEST);
         },
         1, false},
        {"two start markers: the last one counts",
         [](Image& i) {
             i.startMarker();
             i.request(limine_ids::HHDM_REQUEST);
             i.startMarker();
             i.request(limine_ids::RSDP_REQUEST);
             i.endMarker();
         },
         1, false},
        {"an end marker before the start marker is not the window's end",
         [](Image& i) {
             // The end is looked for only behind the start marker. If this leading marker closed
             // the window, the HHDM request would be lost and the count would be 0 instead of 1.
             i.endMarker();
             i.startMarker();
             i.request(limine_ids::HHDM_REQUEST);
             i.endMarker();
         },
         1, true},
        {"two end markers: the first one behind the start counts",
         [](Image& i) {
             i.startMarker();
             i.request(limine_ids::RSDP_REQUEST);
             i.endMarker();
             i.request(limine_ids::HHDM_REQUEST);
             i.endMarker();
         },
         1, false},
        {"a request cut off by the end marker",
         [](Image& i) {
             i.startMarker();
             // Only the four identifier words are added and the end marker follows at once. The
             // identifier is complete, yet the entry counts neither as a request nor as an unknown
             // one that would raise the total.
             i.add({limine_ids::COMMON_MAGIC[0], limine_ids::COMMON_MAGIC[1],
                    limine_ids::HHDM_REQUEST[2], limine_ids::HHDM_REQUEST[3]});
             i.endMarker();
         },
         0, false},
    };
    for (const Case& c : cases) {
        Image image;
        c.make(image);
        protocol::ScanResult r = scan(image);
        EXPECT_EQ(r.error, ScanError::none) << c.what;
        EXPECT_EQ(r.requests, c.requests) << c.what;
        EXPECT_EQ(r.offsetOf(Request::hhdm) != NOT_FOUND, c.hhdm_found) << c.what;
    }
}

TEST(Scan, IgnoresARequestOffTheEightByteGrid) {
    Image image;
    // No markers are placed, so the whole buffer is the window and the count of 0 can only come
    // from the alignment.
    image.request(limine_ids::HHDM_REQUEST);
    image.filler();
    // The same request moved by four bytes.
    std::vector<uint8_t> bytes(image.size() + 4, 0);
    // The identifier words now start at bytes 4, 12, 20 and so on. A scan in steps of eight from
    // byte 0 reads halves of two neighbouring words and matches nothing.
    std::memcpy(bytes.data() + 4, image.bytes(), image.size());
    protocol::ScanResult r = protocol::scan(bytes.data(), bytes.size());
    EXPECT_EQ(r.requests, 0u);
    EXPECT_EQ(r.offsetOf(Request::hhdm), NOT_FOUND);
}

TEST(Scan, RefusesAnImageWithOneIdentifierTwice) {
    // The rule covers both kinds of identifier: one the protocol code knows and one it would
    // otherwise only count as unknown.
    for (bool known : {true, false}) {
        Image image;
        image.startMarker();
        auto add = [&] {
            if (known)
                image.request(limine_ids::MEMMAP_REQUEST);
            else
                image.unknownRequest(0x1234, 0x5678);
        };
        add();
        // A different request stands between the two equal ones, so comparing each request only
        // with the one before it would not find the pair.
        image.request(limine_ids::HHDM_REQUEST);
        add();
        image.endMarker();
        EXPECT_EQ(scan(image).error, ScanError::duplicate_request) << known;
    }
}

TEST(Scan, CountsUnknownRequestsWithoutTakingThem) {
    Image image;
    image.startMarker();
    size_t unknown = image.unknownRequest(0x1234, 0x5678);
    image.request(limine_ids::HHDM_REQUEST);
    image.endMarker();
    protocol::ScanResult r = scan(image);
    // The total includes the unknown request: one HHDM plus one unknown gives 2, of which 1 is
    // unknown.
    EXPECT_EQ(r.requests, 2u);
    EXPECT_EQ(r.unknown, 1u);
    // Goes through the offsets of all known requests, since an unknown one must not end up in the
    // slot of another request.
    for (uint64_t at : r.at)
        EXPECT_NE(at, unknown * 8);
}

TEST(Scan, LeavesAKnownRequestCutShortByTheWindowUnanswered) {
    // A stack-size request whose size field the end marker takes: its header
    // fits the window, its field does not.
    Image image;
    image.startMarker();
    size_t hhdm = image.request(limine_ids::HHDM_REQUEST);
    // Nothing is added for the size field, so the first word of the end marker lies where that
    // field would be. The request still enters the total, but as an unknown one: 2 requests, 1
    // unknown, and no offset for stack_size.
    image.request(limine_ids::STACK_SIZE_REQUEST);
    image.endMarker();
    protocol::ScanResult r = scan(image);
    EXPECT_EQ(r.requests, 2u);
    EXPECT_EQ(r.unknown, 1u);
    EXPECT_EQ(r.offsetOf(Request::hhdm), hhdm * 8);
    EXPECT_EQ(r.offsetOf(Request::stack_size), NOT_FOUND);
}

TEST(AnswerTag, GrantsFiveAndSixAndReportsTheRevisionUsed) {
    struct Case {
        uint64_t wanted, highest;
        protocol::TagAnswer answer;
        // The tag's words 1 and 2 after the call, and the revision reported through the pointer. A
        // grant puts the revision into word 1 and clears word 2; a refusal for age leaves both
        // words as they were and reports the wanted revision.
        uint64_t word1, word2, used;
    };
    const uint64_t magic1 = limine_ids::BASE_REVISION_MAGIC[1];
    const Case cases[] = {
        {6, 6, protocol::TagAnswer::granted, 6, 0, 6},
        {5, 6, protocol::TagAnswer::granted, 5, 0, 5},
        // Newer than granted: booted with the highest, word 2 left as it was.
        {6, 5, protocol::TagAnswer::too_new, 5, 6, 5},
        {7, 6, protocol::TagAnswer::too_new, 6, 7, 6},
        // Older revisions need an identity map: refused, nothing written.
        {4, 6, protocol::TagAnswer::too_old, magic1, 4, 4},
        {0, 6, protocol::TagAnswer::too_old, magic1, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t tag[3] = {limine_ids::BASE_REVISION_MAGIC[0], magic1, c.wanted};
        // A start value that no row expects, so a call that fails to write the result is noticed.
        uint64_t used = 99;
        EXPECT_EQ(protocol::answerTag(tag, c.highest, &used), c.answer) << c.wanted;
        EXPECT_EQ(tag[1], c.word1) << c.wanted;
        EXPECT_EQ(tag[2], c.word2) << c.wanted;
        EXPECT_EQ(used, c.used) << c.wanted;
    }
    // A kernel without a tag is passed as a null pointer. The answer is absent and the revision is
    // still written, as 0, so callers never see the old 99.
    uint64_t used = 99;
    EXPECT_EQ(protocol::answerTag(nullptr, 6, &used), protocol::TagAnswer::absent);
    EXPECT_EQ(used, 0u);
}

std::string str(Text t) { return std::string(t.ptr, t.len); }

TEST(Config, ReadsItsThreeKeysAndNamesTheFirstBadLine) {
    struct Case {
        const char* text;
        uint64_t revision;
        bool module;
        const char* chain;
        const char* bad;
    };
    // The first row gives the defaults: revision 6, module on, no chain. A refused line leaves its
    // key at the default, as with revision=4 and revision=7, where only the first of the two is
    // named. The third row shows that carriage returns, blanks around the key and value and a
    // trailing comment are dropped. An empty value, a missing equals sign and an unknown key all
    // make a line bad.
    const Case cases[] = {
        {"", 6, true, "", ""},
        {"revision=5\nmodule=no\n", 5, false, "", ""},
        {"  # comment\r\n\nchain = \\boot\\initvorn.efi  # the loader\r\n", 6, true,
         "\\boot\\initvorn.efi", ""},
        {"module=yes\nrevision=4\nrevision=7\n", 6, true, "", "revision=4"},
        {"modules=no\n", 6, true, "", "modules=no"},
        {"module\n", 6, true, "", "module"},
        {"chain=\n", 6, true, "", "chain="},
    };
    for (const Case& c : cases) {
        protocol::Config cfg = protocol::parseConfig(Text(c.text, std::strlen(c.text)));
        EXPECT_EQ(cfg.highest_revision, c.revision) << c.text;
        EXPECT_EQ(cfg.module, c.module) << c.text;
        EXPECT_EQ(str(cfg.chain), c.chain) << c.text;
        EXPECT_EQ(str(cfg.bad_line), c.bad) << c.text;
    }
}

// --- memory map -----------------------------------------------------------------

struct Map {
    std::vector<efi::MemoryDescriptor> descriptors;
    // The size is given in pages of 4 KiB, as in the firmware's descriptors: 0x10 pages are
    // 0x10000 bytes. Nothing is sorted or checked here, so tests can add ranges out of order,
    // empty or off the page grid.
    void add(uint32_t type, uint64_t base, uint64_t pages) {
        descriptors.push_back({type, 0, base, 0, pages, 0});
    }
    // The view holds the address of the vector's storage and its present count. It has to be taken
    // after the last add, because a later one may move the storage.
    memmap::MemoryMapView view() {
        memmap::MemoryMapView v;
        v.descriptor_size = sizeof(efi::MemoryDescriptor);
        v.count = descriptors.size();
        v.buffer = reinterpret_cast<uintptr_t>(descriptors.data());
        return v;
    }
};

using limine::MemmapEntry;

std::vector<MemmapEntry> build(Map& m, std::vector<protocol::Carve> carves, uint64_t* count,
                               uint64_t capacity = 0) {
    // Capacity 0 stands for the size memmapCapacity works out from the numbers of descriptors and
    // carves, so a buffer of zero entries cannot be tested through this helper.
    if (capacity == 0)
        capacity = protocol::memmapCapacity(m.descriptors.size(), carves.size());
    std::vector<MemmapEntry> out(capacity);
    *count = protocol::buildMemmap(m.view(), carves.data(), carves.size(), out.data(), capacity);
    // On failure the count is the NOT_FOUND mark and no length, so the vector keeps its full
    // capacity. Callers must look at the count before they use the entries.
    if (*count != NOT_FOUND)
        out.resize(*count);
    return out;
}

// Lies in this unnamed namespace and not in limine, so argument-dependent lookup from inside gtest
// or the standard library does not find it. The tests therefore write == themselves within
// EXPECT_TRUE and compare entry by entry.
bool operator==(const MemmapEntry& a, const MemmapEntry& b) {
    return a.base == b.base && a.length == b.length && a.type == b.type;
}

TEST(Memmap, TranslatesFirmwareTypes) {
    // Several firmware types share one target. The last row is a number outside the named types:
    // it has to come out as reserved, so that memory of unknown use is not handed out.
    const std::pair<uint32_t, uint64_t> cases[] = {
        {efi::ConventionalMemory, limine::MEMMAP_USABLE},
        {efi::LoaderCode, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {efi::LoaderData, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {efi::BootServicesCode, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {efi::BootServicesData, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {efi::RuntimeServicesCode, limine::MEMMAP_RESERVED_MAPPED},
        {efi::RuntimeServicesData, limine::MEMMAP_RESERVED_MAPPED},
        {efi::ACPIReclaimMemory, limine::MEMMAP_ACPI_RECLAIMABLE},
        {efi::ACPIMemoryNVS, limine::MEMMAP_ACPI_NVS},
        {efi::UnusableMemory, limine::MEMMAP_BAD_MEMORY},
        {efi::ReservedMemoryType, limine::MEMMAP_RESERVED},
        {efi::MemoryMappedIO, limine::MEMMAP_RESERVED},
        {efi::PersistentMemory, limine::MEMMAP_RESERVED},
        {99, limine::MEMMAP_RESERVED},
    };
    for (auto [efi_type, limine_type] : cases)
        EXPECT_EQ(protocol::limineTypeOf(efi_type), limine_type) << efi_type;
}

TEST(Memmap, SortsMergesAndCarvesTheKernelAndModules) {
    Map m;
    m.add(efi::ConventionalMemory, 0x100000, 0x10); // 1 MiB
    m.add(efi::BootServicesData, 0x0, 0x10);        // out of order
    m.add(efi::LoaderData, 0x10000, 0x20);          // kernel and module inside
    m.add(efi::BootServicesCode, 0x30000, 0x10);    // merges with the LoaderData tail
    m.add(efi::ConventionalMemory, 0x110000, 0x0);  // empty: dropped
    m.add(efi::ACPIReclaimMemory, 0x40000, 0x1);
    m.add(efi::ConventionalMemory, 0x200000, 0x100);
    uint64_t n = 0;
    // The first four ranges of the low memory form one reclaimable block from 0x0 to 0x40000 only
    // after sorting and translating. The carves 0x12000 to 0x15000 and 0x15000 to 0x17000 touch
    // and have one type, so they become one entry of 0x5000 bytes. What remains behind them is
    // 0x40000 - 0x17000 = 0x29000.
    auto e = build(m,
                   {{0x12000, 0x3000, limine::MEMMAP_EXECUTABLE_AND_MODULES},
                    {0x15000, 0x2000, limine::MEMMAP_EXECUTABLE_AND_MODULES}},
                   &n);
    const std::vector<MemmapEntry> want = {
        {0x0, 0x12000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {0x12000, 0x5000, limine::MEMMAP_EXECUTABLE_AND_MODULES},
        {0x17000, 0x29000, limine::MEMMAP_BOOTLOADER_RECLAIMABLE},
        {0x40000, 0x1000, limine::MEMMAP_ACPI_RECLAIMABLE},
        {0x100000, 0x10000, limine::MEMMAP_USABLE},
        {0x200000, 0x100000, limine::MEMMAP_USABLE},
    };
    // Has to stop the test on a mismatch, since the loop below indexes both lists up to the wanted
    // size.
    ASSERT_EQ(n, want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(e[i] == want[i]) << i << ": " << std::hex << e[i].base << " " << e[i].length
                                     << " " << std::dec << e[i].type;
}

TEST(Memmap, UsableAndReclaimableEntriesAreWholePagesThatOverlapNothing) {
    Map m;
    m.add(efi::ConventionalMemory, 0x0, 0x4);
    m.add(efi::LoaderData, 0x4000, 0x4);
    uint64_t n = 0;
    // Carves that end and start inside pages.
    auto e = build(m,
                   {{0x1800, 0x1000, limine::MEMMAP_RESERVED},
                    {0x5800, 0x100, limine::MEMMAP_EXECUTABLE_AND_MODULES}},
                   &n);
    ASSERT_NE(n, NOT_FOUND);
    for (size_t i = 0; i < e.size(); ++i) {
        // Only these two types are memory the kernel may use, so only they are held to whole pages
        // and compared with every other entry. A reserved or executable entry may keep odd bounds.
        if (e[i].type == limine::MEMMAP_USABLE ||
            e[i].type == limine::MEMMAP_BOOTLOADER_RECLAIMABLE) {
            EXPECT_EQ(e[i].base % 4096, 0u) << i;
            EXPECT_EQ(e[i].length % 4096, 0u) << i;
            for (size_t j = 0; j < e.size(); ++j)
                if (j != i) {
                    // The ranges are half open: two that merely touch, such as one ending and one
                    // starting at 0x4000, do not overlap.
                    bool overlap =
                        e[j].base < e[i].base + e[i].length && e[i].base < e[j].base + e[j].length;
                    EXPECT_FALSE(overlap) << i << " overlaps " << j;
                }
        }
        if (i > 0)
            EXPECT_LE(e[i - 1].base, e[i].base) << i;
    }
    // The first carve starts at 0x1800, so the usable memory in front of it is cut down to the one
    // whole page 0x0 to 0x1000.
    EXPECT_TRUE(e.front() == (MemmapEntry{0x0, 0x1000, limine::MEMMAP_USABLE}));
}

TEST(Memmap, StaysSortedWhenAWholePageStartsBehindAnOverlappingRange) {
    // Ranges off the page grid that overlap, as no sound firmware reports
    // them: the usable one keeps its whole page 0x2000, which lies behind the
    // start of the reserved one.
    Map m;
    // This range runs from 0x1800 to 0x3800 and holds one whole page, 0x2000 to 0x3000. Rounding
    // moves its start from before 0x1900 to behind it, so an order fixed before the rounding would
    // be wrong afterwards.
    m.add(efi::ConventionalMemory, 0x1800, 0x2);
    m.add(efi::ReservedMemoryType, 0x1900, 0x1);
    uint64_t n = 0;
    auto e = build(m, {}, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_TRUE(e[0] == (MemmapEntry{0x1900, 0x1000, limine::MEMMAP_RESERVED}));
    EXPECT_TRUE(e[1] == (MemmapEntry{0x2000, 0x1000, limine::MEMMAP_USABLE}));
}

TEST(Memmap, ReportsAMapThatNeedsMoreEntriesThanReserved) {
    Map m;
    m.add(efi::ConventionalMemory, 0x0, 0x10);
    m.add(efi::ACPIMemoryNVS, 0x10000, 0x1);
    m.add(efi::ConventionalMemory, 0x11000, 0x10);
    uint64_t n = 0;
    // The three ranges touch, but neighbours differ in type, so nothing merges and three entries
    // are needed. Room for 2 fails as a whole instead of giving a shortened map; room for exactly
    // 3 is enough.
    build(m, {}, &n, 2);
    EXPECT_EQ(n, NOT_FOUND);
    build(m, {}, &n, 3);
    EXPECT_EQ(n, 3u);
}

} // namespace
