// The start-up sequence up to the boot-facts report, driven with records made
// here, judged by the exact serial bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "boot/handoff/loader_abi.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using loader_abi::Handoff;
using loader_abi::MemoryKind;

struct Record {
    std::unique_ptr<Handoff> h = std::make_unique<Handoff>();

    Record() {
        loader_abi::initDefault(h.get());
        h->hhdm_offset = 0xffff800000000000ull;
        h->kernel_phys_base = 0x7e00000;
        h->kernel_virt_base = 0xffffffff80000000ull;
        h->rsdp = 0x7f77014;
        std::memcpy(h->loader_name, "initvorn", 8);
        std::memcpy(h->loader_version, "1.0.0", 5);
        region(0x1000, 0x9f000, MemoryKind::usable);
        region(0x100000, 0x7000000 + 8191, MemoryKind::usable);
        region(0x7e00000, 0x6c000, MemoryKind::kernel_image);
        region(0x7f00000, 0x10000, MemoryKind::reserved);
        h->module_count = 1;
        h->modules[0].addr = 0xffff800007010018ull;
        h->modules[0].size = 4096;
        h->cpu_count = 1;
        h->cpus[0] = {0, loader_abi::FLAG_BSP};
    }

    void region(uint64_t base, uint64_t len, MemoryKind kind) {
        h->regions[h->region_count++] = {base, len, kind, 0};
    }

    uint64_t arg() const { return reinterpret_cast<uint64_t>(h.get()); }
};

std::string hex(uint64_t v) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

class KeltTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(KeltTest, LoaderRecordGivesTheFullReport) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 1280, 800, 5120, 32, 1, 0, 8, 16, 8, 8, 8, 0, {0, 0}};
    kelt::reportBoot(r.arg());
    const std::string expected = "[orik] long mode entry\r\n"
                                 "[orik] ORIK KNRL_VER=0.3.1000.0 (edition preview)\r\n"
                                 "[orik] boot: loader_arg=" +
                                 hex(r.arg()) +
                                 "\r\n"
                                 "[orik] boot: 引导事实已收编\r\n"
                                 "[orik] loader: initvorn 1.0.0\r\n"
                                 "[orik] hhdm=0xffff800000000000 memmap=4 usable=28832 pages "
                                 "kernel_img=108 modules=1\r\n"
                                 "[orik] kernel phys=0x0000000007e00000 virt=0xffffffff80000000 "
                                 "rsdp=0x0000000007f77014\r\n"
                                 "[orik] fb: 1280x800 pitch=5120 bpp=32 8bit/channel masks "
                                 "r=8/16 g=8/8 b=8/0\r\n";
    EXPECT_EQ(fake::hw().serial(), expected);
}

TEST_F(KeltTest, TenBitMasksAndMissingFramebufferAreReported) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, 10, 20, 10, 10, 10, 0, {0, 0}};
    kelt::reportBoot(r.arg());
    EXPECT_NE(fake::hw().serial().find("[orik] fb: 640x480 pitch=2560 bpp=32 10bit/channel masks "
                                       "r=10/20 g=10/10 b=10/0\r\n"),
              std::string::npos);

    fake::reset();
    Record plain;
    kelt::reportBoot(plain.arg());
    EXPECT_NE(fake::hw().serial().find("[orik] fb: none\r\n"), std::string::npos);
}

TEST_F(KeltTest, WrongVirtualBaseStopsAfterTheReport) {
    Record r;
    r.h->kernel_virt_base = 0;
    EXPECT_THROW(kelt::reportBoot(r.arg()), fake::Halted);
    const std::string out = fake::hw().serial();
    const std::string tail = "[orik] fb: none\r\n"
                             "[orik] kernel virt base=0x0000000000000000 != "
                             "expected=0xffffffff80000000\r\n"
                             "[orik] PANIC: kernel virtual base mismatch\r\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_FALSE(fake::hw().interrupts_enabled);
}

TEST_F(KeltTest, NoUsableBootInformationPanicsWithTheErrorName) {
    // No record, and no boot manager answered the requests in the image.
    for (uint64_t arg : {uint64_t{0}, uint64_t{0x1234}}) {
        fake::reset();
        EXPECT_THROW(kelt::reportBoot(arg), fake::Halted);
        const std::string out = fake::hw().serial();
        EXPECT_NE(out.find("[orik] boot: loader_arg=" + hex(arg) +
                           "\r\n"
                           "[orik] PANIC: BaseRevisionUnsupported\r\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(KeltTest, ARecordWithTooManyRegionsStopsWithMemmapOverflow) {
    // Everything else in order: the record is the loader's, and the real
    // cause is named rather than the boot manager's absence.
    Record r;
    r.h->region_count = 257;
    EXPECT_THROW(kelt::reportBoot(r.arg()), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[orik] long mode entry\r\n"
                                   "[orik] ORIK KNRL_VER=0.3.1000.0 (edition preview)\r\n"
                                   "[orik] boot: loader_arg=" +
                                       hex(r.arg()) +
                                       "\r\n"
                                       "[orik] PANIC: MemmapOverflow\r\n");
    EXPECT_FALSE(fake::hw().interrupts_enabled);
}

TEST_F(KeltTest, RejectedRecordFallsBackToTheBootManager) {
    Record r;
    r.h->size = 13545;
    EXPECT_THROW(kelt::reportBoot(r.arg()), fake::Halted);
    EXPECT_NE(fake::hw().serial().find("[orik] PANIC: BaseRevisionUnsupported\r\n"),
              std::string::npos);
}

} // namespace
