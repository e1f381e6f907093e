// The start-up sequence's first and last stages and its points for test
// kernels, driven with records made here, judged by the exact serial bytes.
// Before any C library header: proc::NAME_MAX is also a macro there.
#include "kernel/orik/kelt/proc/proc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "boot/handoff/loader_abi.hpp"
#include "boot/limine/requests.hpp"
#include "kernel/orik/kelt/console/console.hpp"
#include "kernel/orik/kelt/kelt.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/pkg/vnx.hpp"
#include "messages.hpp"
#include "start_stage_lines.hpp"
#include "tests/fakes/fake_hw.hpp"
#include "tests/kernel/boot_record.hpp"
#include "tests/support/dso_builder.hpp"
#include "tests/support/proc_fixture.hpp"
#include "tests/support/sched_fixture.hpp"
#include "tests/support/ustar_builder.hpp"

namespace {

using kelttest::Record;
using proctest::bytesOf;
using proctest::staticProgram;
using schedtest::hex;

class KeltTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(KeltTest, LoaderRecordGivesTheFullReport) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 1280, 800, 5120, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}};
    kelttest::reportBoot(r.arg());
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

// The lines the stage table says `rows` print in the default boot, in its
// order, each as a pattern of the whole line; `more` when the last row
// prints more than the table spells.
struct TableLines {
    std::vector<std::regex> lines;
    std::vector<std::string> texts;
    bool more = false;

    // The first of `got` are these lines, one for one; none at all would
    // make the check empty.
    void expectAtStartOf(const std::vector<std::string>& got) const {
        ASSERT_FALSE(lines.empty()) << "the table gives these rows no lines";
        ASSERT_GE(got.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(got[i], lines[i])) << got[i] << " is not " << texts[i];
    }
};

// `text` as a regular expression matching itself.
std::string literal(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::strchr("[]\\.*^$+?(){}|", c) != nullptr)
            re += '\\';
        re += c;
    }
    return re;
}

TableLines tableLines(std::span<const kelt::Stage> rows) {
    TableLines out;
    // A boot line's varying parts: {x} a hex number, {N} a decimal one,
    // {WORD} any text.
    auto add = [&](const std::string& text) {
        static const std::regex part(R"(\{(x|[A-Z]+)\})");
        std::string re;
        size_t at = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), part), end; it != end; ++it) {
            re += literal(text.substr(at, it->position() - at));
            const std::string kind = (*it)[1];
            re += kind == "x" ? "0x[0-9a-f]{16}" : kind == "N" ? "[0-9]+" : ".+";
            at = it->position() + it->length();
        }
        out.lines.emplace_back(re + literal(text.substr(at)));
        out.texts.push_back(text);
    };
    for (const kelt::Stage& row : rows) {
        std::string shown = kelttest::STAGE_BOOT_LINES[&row - kelt::STAGES];
        bool more = false;
        for (size_t from = 0; shown != "-";) {
            const size_t sep = shown.find(" ¶ ", from);
            const std::string line = shown.substr(from, sep - from);
            if (line == "…")
                more = true;
            else
                add(line);
            if (sep == std::string::npos)
                break;
            from = sep + std::strlen(" ¶ ");
        }
        if (!row.line.text.empty())
            add(std::string(row.line.text.ptr, row.line.text.len - 2)); // less its CR LF
        out.more = more;
    }
    return out;
}

// `serial`'s lines, without their CR LF.
std::vector<std::string> linesOf(const std::string& serial) {
    std::vector<std::string> out;
    for (size_t from = 0; from < serial.size();) {
        const size_t end = serial.find("\r\n", from);
        out.push_back(serial.substr(from, end - from));
        from = end == std::string::npos ? serial.size() : end + 2;
    }
    return out;
}

// The first stages, run from a loader's record with a framebuffer as in the
// default boot, print the lines the stage table gives them, in its order and
// nothing else.
TEST_F(KeltTest, TheFirstStagesPrintTheTablesLinesInItsOrder) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 1280, 800, 5120, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}};
    kelttest::reportBoot(r.arg());
    const TableLines want = tableLines(kelttest::stages("Serial log", "Virtual-base check"));
    const std::vector<std::string> got = linesOf(fake::hw().serial());
    ASSERT_FALSE(want.more);
    ASSERT_EQ(got.size(), want.lines.size()) << fake::hw().serial();
    want.expectAtStartOf(got);
}

TEST_F(KeltTest, TenBitMasksAndMissingFramebufferAreReported) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, {10, 20, 10, 10, 10, 0}, {0, 0}};
    kelttest::reportBoot(r.arg());
    EXPECT_NE(fake::hw().serial().find("[orik] fb: 640x480 pitch=2560 bpp=32 10bit/channel masks "
                                       "r=10/20 g=10/10 b=10/0\r\n"),
              std::string::npos);

    fake::reset();
    Record plain;
    kelttest::reportBoot(plain.arg());
    EXPECT_NE(fake::hw().serial().find("[orik] fb: none\r\n"), std::string::npos);
}

TEST_F(KeltTest, TheScreenConsoleShowsTheLogFromTheBootFactsOn) {
    Record r;
    r.h->has_framebuffer = 1;
    r.h->fb = {0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}};
    fake::hw().framebuffer.assign(2560 * 480, 0xCC);
    kelttest::reportBoot(r.arg());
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
        {{0xffff800080000000ull, 640, 480, 0, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}},
         "zero width, height or pitch"},
        {{0xffff800080000000ull, 640, 480, 2560, 32, 1, 0, {8, 16, 8, 12, 8, 0}, {0, 0}},
         "colour masks overlap"},
        {{0xfffffffffff00000ull, 640, 480, 2560, 32, 1, 0, {8, 16, 8, 8, 8, 0}, {0, 0}},
         "address zero or end overflows"},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::hw().framebuffer.assign(2560 * 480, 0xCC);
        Record r;
        r.h->has_framebuffer = 1;
        r.h->fb = c.fb;
        kelttest::reportBoot(r.arg());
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
    EXPECT_THROW(kelttest::reportBoot(r.arg()), fake::Halted);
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
        EXPECT_THROW(kelttest::reportBoot(arg), fake::Halted);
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
    EXPECT_THROW(kelttest::reportBoot(r.arg()), fake::Halted);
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
    EXPECT_THROW(kelttest::reportBoot(r.arg()), fake::Halted);
    EXPECT_NE(fake::hw().serial().find("[orik] PANIC: BaseRevisionUnsupported\r\n"),
              std::string::npos);
}

// The ramdisk stage: the listing, the package report and the first service,
// over simulated RAM and the real scheduler and program loader.
class StartInitrdTest : public proctest::LoaderFixture {
  protected:
    // Owns the archive that module.addr points into, so it must not be resized or replaced while
    // the kernel may still read the module.
    std::vector<char> module_bytes;
    // Address and size stay zero until useModule() fills them in. The facts hold only a span over
    // this member, so it has to live as long as they are used.
    bootfacts::Module module{"initrd", 0, 0, "/boot/initrd"};
    // Without useModule() the facts list no module, which the first test below relies on.
    bootfacts::BootFacts facts;

    // `bytes` as the only module; the logs cleared.
    void useModule(std::vector<char> bytes) {
        // The bytes move in first, since the address and size below have to be those of the final
        // buffer.
        module_bytes = std::move(bytes);
        module.addr = reinterpret_cast<uint64_t>(module_bytes.data());
        module.size = module_bytes.size();
        facts.modules = std::span<const bootfacts::Module>(&module, 1);
        clearLogs();
    }

    // startInitrd with `bytes` as the only module; false when it stopped.
    bool run(std::vector<char> bytes) {
        // Clears the logs too, so the serial text after a run is that run's alone.
        useModule(std::move(bytes));
        try {
            kelt::startInitrd(facts);
        } catch (const fake::Halted&) {
            // The fakes turn a halt into this exception. Any other exception passes through and
            // fails the test.
            return false;
        }
        return true;
    }

    // Takes the size from module_bytes, so it is right only after useModule() has stored the
    // archive.
    std::string header() const {
        return "[orik] initrd: initrd " + std::to_string(module_bytes.size()) +
               " bytes, 1 module(s)\r\n";
    }
};

TEST_F(StartInitrdTest, WithoutAModuleUserSpaceIsNotStarted) {
    clearLogs();
    kelt::startInitrd(facts);
    EXPECT_EQ(serial(), "[orik] initrd: 未收到模块，用户态未启动\r\n");
    // Slot 1 is still the first free one, so no task was made.
    EXPECT_EQ(sched::findFreeSlot(), 1u);
}

TEST_F(StartInitrdTest, AnUnusableRamdiskStopsTheKernelWithItsReason) {
    const std::string program = bytesOf(dso::build(staticProgram()));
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
        proc::reset();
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
    const std::string program = bytesOf(dso::build(staticProgram()));
    const std::string good =
        ustar_test::package("format: 1\npackage: hello\nversion: 1.0\narch: x86_64\n"
                            "summary: says hello\nmaintainer: Vorn developers\n");
    const std::string broken = ustar_test::package("format: 2\n");
    // The expected error name is asked from the parser itself, so the transcript below checks that
    // the kernel reports the parser's reason, whatever it is called.
    const auto broken_meta = vnx::meta(Text(broken.data(), broken.size()));
    // The error can be read only from a failed result, so the test must end here if the parse
    // succeeds.
    ASSERT_FALSE(broken_meta.ok());
    const Text reason = errorName(broken_meta.error());
    // Ten regular files and a directory; only the first eight files are
    // listed, and only listed packages are reported.
    ustar_test::Builder b;
    // The directory takes no place in the count, so bin/eighth is the eighth file. pkg/late.vnx
    // comes ninth and is a good package; its missing report shows that the limit holds for
    // packages too.
    b.add("initd", program);
    b.add("pkg/", "", '5');
    b.add("pkg/hello.vnx", good);
    b.add("pkg/broken.vnx", broken);
    // The listing counts bytes, not characters: two characters of three UTF-8 bytes each and the
    // newline make 7.
    b.add("etc/motd", "你好\n");
    b.add("lib/libvbase.so", std::string(3000, 'l'));
    // One byte more than a 512-byte block, so a size rounded up to whole blocks would show in the
    // listing.
    b.add("bin/hello", std::string(513, 'h'));
    b.add("bin/empty", "");
    b.add("bin/eighth", "8");
    b.add("pkg/late.vnx", good);
    b.add("tenth", "10");
    b.end();
    ASSERT_TRUE(run(b.bytes));
    // In the user frame, cs 0x23 and ss 0x1b both end in privilege level 3, and rflags 0x202 is
    // the interrupt flag plus the bit that is always set. The stack pointer is 8 below
    // 0x400000000000. The image size of 16384 bytes is four whole pages.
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
    // The program is loaded and ready to run, but startInitrd() returns to the test without having
    // run it.
    EXPECT_EQ(sched::task(1).state, sched::State::ready);
    EXPECT_EQ(sched::findFreeSlot(), 2u);
    // The archive stays registered: later spawns find their programs in it.
    clearLogs();
    const auto again = proc::spawnProgram("initd");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().pid, 2u);
}

// The points where test kernels add steps. This program links no hook area,
// as the product kernel: its record is the empty one, so every transcript
// above is the product's.
TEST_F(KeltTest, TheProductKernelHasNoHooks) {
    // Comparing the whole record also covers a point added later, without naming it here. It holds
    // only if every test that sets hooks puts the empty record back.
    const kelt::Hooks none{};
    EXPECT_EQ(std::memcmp(&kelt::hooks, &none, sizeof none), 0);
}

// A hook that ran: its name and what COM1 had shown by then.
struct Seen {
    std::string hook;
    std::string serial;
    // Lets a test compare the whole list at once: which hooks ran, in what order, and how far the
    // log had got at each.
    bool operator==(const Seen&) const = default;
};
// The hooks are lambdas without captures, so what they record has to live outside them.
std::vector<Seen> seen;
// This and the next start at values the tests do not expect: both look for 0, so a hook that never
// ran fails the check.
uint64_t port_writes_at_entry = ~0ull;
uint64_t virt_base_seen = 1;
Text archive_seen;

void see(const char* hook) { seen.push_back({hook, fake::hw().serial()}); }

// Every point recorded, for the life of one test; then the product's record.
struct RecordingHooks {
    RecordingHooks() {
        // The list outlives a single test, so entries of an earlier one must go before the new
        // hooks are set.
        seen.clear();
        kelt::hooks = {
            .at_entry =
                [] {
                    port_writes_at_entry = fake::hw().port_writes.size();
                    see("at_entry");
                },
            .after_first_line = [] { see("after_first_line"); },
            .after_boot_facts =
                [](const bootfacts::BootFacts& facts) {
                    virt_base_seen = facts.kernel_virt_base;
                    see("after_boot_facts");
                },
            .before_processors = [] { see("before_processors"); },
            .after_processors = [] { see("after_processors"); },
            .after_start_up = [] { see("after_start_up"); },
            .at_ramdisk =
                [](Text archive) {
                    // Keeps the view only, not the bytes, so that the test can compare the address
                    // it was given.
                    archive_seen = archive;
                    see("at_ramdisk");
                },
        };
    }
    // Runs even when an assertion leaves the test early. Without it the hooks would stay set for
    // later tests and TheProductKernelHasNoHooks would fail.
    ~RecordingHooks() { kelt::hooks = {}; }
};

TEST_F(KeltTest, TheFirstStagesRunTheirHooksAtTheirPoints) {
    const RecordingHooks hooks;
    Record r;
    r.h->kernel_virt_base = 0; // the virtual-base check stops: the hook comes before it
    EXPECT_THROW(kelttest::reportBoot(r.arg()), fake::Halted);
    const std::string out = fake::hw().serial();
    const std::string base_check = "[orik] kernel virt base=0x0000000000000000 != "
                                   "expected=0xffffffff80000000\r\n"
                                   "[orik] PANIC: kernel virtual base mismatch\r\n";
    ASSERT_GT(out.size(), base_check.size());
    const std::string report = out.substr(0, out.size() - base_check.size());
    ASSERT_EQ(out.substr(report.size()), base_check);
    EXPECT_TRUE(report.ends_with("[orik] fb: none\r\n")) << report;
    const std::vector<Seen> want = {{"at_entry", ""},
                                    {"after_first_line", "[orik] long mode entry\r\n"},
                                    {"after_boot_facts", report}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(port_writes_at_entry, 0u); // not even the serial line's set-up
    EXPECT_EQ(virt_base_seen, 0u);       // the facts as collected
}

// The runner does what each row says, in the rows' order: the function,
// then the fixed line, then the hook after it, all on one start-up record.
TEST_F(KeltTest, EachRowRunsItsFunctionThenItsLineThenItsHook) {
    const RecordingHooks hooks;
    const kelt::Stage table[] = {
        {"log", [](kelt::StartUp&) { klog::init(); }, "", kelt::HookPoint::none},
        {"function and line",
         [](kelt::StartUp& s) {
             klog::print("[orik] test: arg={}\r\n", s.loader_arg);
             s.facts.kernel_virt_base = s.loader_arg + 1;
         },
         msg::KERNEL_LONG_MODE, kelt::HookPoint::after_first_line},
        {"line alone", nullptr, msg::KERNEL_FACTS_COLLECTED, kelt::HookPoint::after_boot_facts},
        {"function alone", [](kelt::StartUp& s) { s.facts.kernel_virt_base *= 2; }, "",
         kelt::HookPoint::after_start_up},
    };
    kelt::StartUp s;
    s.loader_arg = 20;
    kelt::runStages(table, s);
    const std::string first = "[orik] test: arg=20\r\n[orik] long mode entry\r\n";
    const std::string both = first + "[orik] boot: 引导事实已收编\r\n";
    const std::vector<Seen> want = {
        {"after_first_line", first}, {"after_boot_facts", both}, {"after_start_up", both}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(virt_base_seen, 21u); // the record as the rows before had left it
    EXPECT_EQ(s.facts.kernel_virt_base, 42u);
    EXPECT_EQ(fake::hw().serial(), both);
}

// The last stages print the lines the stage table gives them, in its order,
// the ramdisk's more than it spells.
TEST_F(StartInitrdTest, TheLastStagesPrintTheTablesLinesInItsOrder) {
    requests::reset(); // no processors to start
    ustar_test::Builder b;
    b.add("initd", bytesOf(dso::build(staticProgram())));
    b.end();
    useModule(b.bytes);
    kelttest::finishStartUp(facts);
    const TableLines want =
        tableLines(kelttest::stages("Other processors", "Initial ramdisk and first program"));
    const std::vector<std::string> got = linesOf(serial());
    ASSERT_TRUE(want.more);
    ASSERT_GT(got.size(), want.lines.size()) << serial();
    want.expectAtStartOf(got);
}

TEST_F(StartInitrdTest, TheLastStagesRunTheirHooksAtTheirPoints) {
    requests::reset(); // no processors to start
    const std::string program = bytesOf(dso::build(staticProgram()));
    ustar_test::Builder b;
    b.add("initd", program);
    b.end();
    useModule(b.bytes);

    const RecordingHooks hooks;
    kelttest::finishStartUp(facts);
    const std::string smp = "[orik] smp: 1 cpu online (bsp_lapic_id=0)\r\n";
    const std::string listed =
        smp + header() + "[orik] initrd:   initd " + std::to_string(program.size()) + " bytes\r\n";
    const std::vector<Seen> want = {{"before_processors", ""},
                                    {"after_processors", ""},
                                    {"after_start_up", smp},
                                    {"at_ramdisk", listed}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(archive_seen.ptr, module_bytes.data());
    EXPECT_EQ(archive_seen.len, module_bytes.size());
    // The first service follows the ramdisk hook.
    EXPECT_TRUE(serial().starts_with(listed + "[orik] dynlink: ")) << serial();
    EXPECT_EQ(sched::task(1).state, sched::State::ready);
}

} // namespace
