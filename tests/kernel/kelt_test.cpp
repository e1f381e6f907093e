// The start-up sequence up to the boot-facts report, driven with records made
// here, judged by the exact serial bytes.
// Before any C library header: proc::NAME_MAX is also a macro there.
#include "kernel/orik/kelt/proc/proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "boot/handoff/loader_abi.hpp"
#include "kernel/orik/kelt/console/console.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "tests/elf/dso_builder.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/fs/ustar_builder.hpp"
#include "tests/sched/sched_fixture.hpp"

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

TEST_F(KeltTest, TheScreenConsoleShowsTheLogFromTheBootFactsOn) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, 8, 16, 8, 8, 8, 0, {0, 0}};
    fake::hw().framebuffer.assign(2560 * 480, 0xCC);
    kelt::reportBoot(r.arg());
    EXPECT_TRUE(console::active());
    EXPECT_EQ(fake::hw().serial().find("console"), std::string::npos); // COM1 as without it
    // Text row 0 holds the banner, row 1 the first line logged after the
    // facts; the rest of the screen is cleared in idle time.
    const auto& px = fake::hw().framebuffer;
    auto lit = [&](uint32_t row) {
        uint64_t n = 0;
        for (uint64_t y = row * 16; y < row * 16 + 16; ++y)
            for (uint64_t x = 0; x < 640; ++x)
                n += px[y * 2560 + x * 4] == 0xE0; // the text colour's blue byte
        return n;
    };
    EXPECT_GT(lit(0), 100u);
    EXPECT_GT(lit(1), 100u);
    EXPECT_EQ(lit(29), 0u);
    EXPECT_GT(std::count(px.begin(), px.end(), 0xCC), 0);
    uint32_t lines = 0;
    while (console::clearSome())
        ++lines;
    EXPECT_EQ(lines, 480u);
    EXPECT_GT(lit(0), 100u);
    EXPECT_GT(lit(1), 100u);
    EXPECT_EQ(std::count(px.begin(), px.end(), 0xCC), 0);

    // A stop through the log shows on the screen in the alert colour.
    auto alert = [&] {
        uint64_t n = 0;
        for (uint64_t i = 0; i + 3 < px.size(); i += 4)
            n += px[i] == 0x40 && px[i + 1] == 0x50 && px[i + 2] == 0xFF;
        return n;
    };
    EXPECT_EQ(alert(), 0u);
    EXPECT_THROW(klog::panic("sched: idle 内核栈分配失败"), fake::Halted);
    EXPECT_GT(alert(), 100u);
    console::stop();
}

TEST_F(KeltTest, AnUnusableFramebufferGetsOneLineAndNoConsole) {
    struct Case {
        loader_abi::Framebuffer fb;
        const char* why;
    };
    const Case cases[] = {
        {{0xffff800080000000ull, 640, 480, 0, 32, 1, 0, 8, 16, 8, 8, 8, 0, {0, 0}},
         "zero width, height or pitch"},
        {{0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, 8, 16, 8, 12, 8, 0, {0, 0}},
         "colour masks overlap"},
        {{0xfffffffffff00000ull, 640, 480, 2560, 32, 1, 0, 8, 16, 8, 8, 8, 0, {0, 0}},
         "address zero or end overflows"},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::hw().framebuffer.assign(2560 * 480, 0xCC);
        Record r;
        r.h->has_framebuffer = 1;
        r.h->fb = c.fb;
        kelt::reportBoot(r.arg());
        EXPECT_FALSE(console::active()) << c.why;
        const std::string line =
            std::string("[orik] console: none, the framebuffer description is unusable: ") + c.why +
            "\r\n";
        const std::string serial = fake::hw().serial();
        EXPECT_NE(serial.find(line + "[orik] boot: 引导事实已收编\r\n"), std::string::npos)
            << serial;
        EXPECT_EQ(serial.find(line), serial.rfind(line));
    }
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

// The ramdisk stage: the listing, the package report and the first service,
// over simulated RAM and the real scheduler and program loader.
class StartInitrdTest : public schedtest::SchedFixture {
  protected:
    std::vector<char> module_bytes;
    bootfacts::Module module{"initrd", 0, 0, "/boot/initrd"};
    bootfacts::BootFacts facts;

    void SetUp() override {
        SchedFixture::SetUp();
        proc::resetForTest();
        initSched();
    }
    void TearDown() override {
        proc::resetForTest();
        SchedFixture::TearDown();
    }

    // startInitrd with `bytes` as the only module; false when it stopped.
    bool run(std::vector<char> bytes) {
        module_bytes = std::move(bytes);
        module.addr = reinterpret_cast<uint64_t>(module_bytes.data());
        module.size = module_bytes.size();
        facts.modules = std::span<const bootfacts::Module>(&module, 1);
        clearLogs();
        try {
            kelt::startInitrd(facts);
        } catch (const fake::Halted&) {
            return false;
        }
        return true;
    }

    std::string header() const {
        return "[orik] initrd: initrd " + std::to_string(module_bytes.size()) +
               " bytes, 1 module(s)\r\n";
    }
};

std::string bytesOf(const dso::Built& b) { return std::string(b.bytes.begin(), b.bytes.end()); }

dso::Spec initd() {
    dso::Spec s;
    s.type = dso::ET_EXEC;
    s.link_base = 0x400000;
    s.dynamic = false;
    return s;
}

std::string package(const std::string& control) {
    ustar_test::Builder b;
    b.add("vnx.control", control);
    b.add("data.tar.zst", "payload");
    b.end();
    return std::string(b.bytes.begin(), b.bytes.end());
}

TEST_F(StartInitrdTest, WithoutAModuleUserSpaceIsNotStarted) {
    clearLogs();
    kelt::startInitrd(facts);
    EXPECT_EQ(serial(), "[orik] initrd: 未收到模块，用户态未启动\r\n");
    EXPECT_EQ(sched::findFreeSlot(), 1u);
}

TEST_F(StartInitrdTest, AnUnusableRamdiskStopsTheKernelWithItsReason) {
    const std::string program = bytesOf(dso::build(initd()));
    auto archive = [](std::vector<std::pair<std::string, std::string>> members, size_t keep = 0) {
        ustar_test::Builder b;
        for (const auto& [name, data] : members)
            b.add(name, data);
        b.end();
        if (keep != 0)
            b.bytes.resize(keep);
        return b.bytes;
    };
    struct Case {
        const char* what;
        std::vector<char> bytes;
        std::string listing;
        std::string panic;
    } cases[] = {
        {"not a ustar archive", std::vector<char>(1024, 0), "", "initrd: 不是 ustar 归档"},
        {"shorter than a block", std::vector<char>(100, 'u'), "", "initrd: 不是 ustar 归档"},
        {"cut inside a member", archive({{"initd", program}}, 1024), "", "Truncated"},
        {"no initd", archive({{"./initd", program}}),
         "[orik] initrd:   ./initd " + std::to_string(program.size()) + " bytes\r\n",
         "NoSuchProgram"},
        {"initd is not a program", archive({{"initd", "hello"}}),
         "[orik] initrd:   initd 5 bytes\r\n", "BadImage"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        proc::resetForTest();
        EXPECT_FALSE(run(c.bytes));
        EXPECT_EQ(serial(), header() + c.listing + "[orik] PANIC: " + c.panic + "\r\n");
        EXPECT_EQ(sched::findFreeSlot(), 1u);
    }

    // A module the loader could not place.
    module_bytes.clear();
    module.addr = 0;
    module.size = 4096;
    facts.modules = std::span<const bootfacts::Module>(&module, 1);
    clearLogs();
    EXPECT_THROW(kelt::startInitrd(facts), fake::Halted);
    EXPECT_EQ(serial(), "[orik] initrd: initrd 4096 bytes, 1 module(s)\r\n"
                        "[orik] PANIC: initrd: 模块地址为零\r\n");
}

TEST_F(StartInitrdTest, AGoodRamdiskIsListedReportedAndStartsInitd) {
    const std::string program = bytesOf(dso::build(initd()));
    const std::string good = package("format: 1\npackage: hello\nversion: 1.0\narch: x86_64\n"
                                     "summary: says hello\nmaintainer: Vorn developers\n");
    const std::string broken = package("format: 2\n");
    const auto broken_meta = vnx::meta(Text(broken.data(), broken.size()));
    ASSERT_FALSE(broken_meta.ok());
    const Text reason = errorName(broken_meta.error());
    // Ten regular files and a directory; only the first eight files are
    // listed, and only listed packages are reported.
    ustar_test::Builder b;
    b.add("initd", program);
    b.add("pkg/", "", '5');
    b.add("pkg/hello.vnx", good);
    b.add("pkg/broken.vnx", broken);
    b.add("etc/motd", "你好\n");
    b.add("lib/libvbase.so", std::string(3000, 'l'));
    b.add("bin/hello", std::string(513, 'h'));
    b.add("bin/empty", "");
    b.add("bin/eighth", "8");
    b.add("pkg/late.vnx", good);
    b.add("tenth", "10");
    b.end();
    ASSERT_TRUE(run(b.bytes));
    const std::string want =
        header() + "[orik] initrd:   initd " + std::to_string(program.size()) +
        " bytes\r\n"
        "[orik] initrd:   pkg/hello.vnx " +
        std::to_string(good.size()) +
        " bytes\r\n"
        "[orik] initrd:   pkg/broken.vnx " +
        std::to_string(broken.size()) +
        " bytes\r\n"
        "[orik] initrd:   etc/motd 7 bytes\r\n"
        "[orik] initrd:   lib/libvbase.so 3000 bytes\r\n"
        "[orik] initrd:   bin/hello 513 bytes\r\n"
        "[orik] initrd:   bin/empty 0 bytes\r\n"
        "[orik] initrd:   bin/eighth 1 bytes\r\n"
        "[orik] vnx: hello 1.0 x86_64 payload=data.tar.zst files=0\r\n"
        "[orik] vnx: pkg/broken.vnx 解析失败=" +
        std::string(reason.ptr, reason.len) +
        "\r\n"
        "[orik] dynlink: objs=1 libs=0 relocs=0\r\n"
        "[orik] sched: user frame rip=0x0000000000401000 cs=0x0000000000000023 "
        "rflags=0x0000000000000202 rsp=0x00003ffffffffff8 ss=0x000000000000001b\r\n"
        "[orik] proc: spawn user pid=1 entry=0x0000000000401000\r\n"
        "[orik] proc: loaded pid=1 entry=0x0000000000401000 image=16384 bytes in 3 segments\r\n";
    EXPECT_EQ(serial(), want);
    EXPECT_EQ(sched::task(1).state, sched::State::ready);
    EXPECT_EQ(sched::findFreeSlot(), 2u);
    // The archive stays registered: later spawns find their programs in it.
    clearLogs();
    const auto again = proc::spawnProgram("initd");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().pid, 2u);
}

} // namespace
