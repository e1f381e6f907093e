// Every monitor command against the real modules over simulated RAM: a
// ramdisk built here, tasks the real scheduler holds, page tables made in
// the simulated memory (4 KiB, 2 MiB and 1 GiB pages, holes, frames outside
// the direct map), and the typed input the tick collects.

// Before any C library header: proc::NAME_MAX is also a macro there.
#include "kernel/orik/kelt/proc/proc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal/input/input.hpp"
#include "hal/intr/lapic.hpp"
#include "hal/mem/hhdm.hpp"
#include "hal/mem/mmio.hpp"
#include "hal/mem/paging.hpp"
#include "hal/smp/mp.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmdline.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/monitor/lineedit.hpp"
#include "kernel/orik/kelt/monitor/monitor.hpp"
#include "kernel/orik/kelt/syscall/dispatch.hpp"
#include "tests/support/dso_builder.hpp"
#include "tests/support/proc_fixture.hpp"
#include "tests/support/sched_fixture.hpp"
#include "tests/support/ustar_builder.hpp"

// mp::start's spin-wait hint; these tests never start processors.
void mp::pause() {}

namespace {

using namespace paging;
using mmtest::table;
using schedtest::hex;

constexpr uint64_t PAGE = mmtest::PAGE;
// Its table indices are 0, 0, 2 and 1 from the top level down, which the page-table tests below
// rely on.
constexpr uint64_t USER_PAGE = 0x401000;

// Runs command lines through cmdline::execute and returns what they print. The modules behind the
// commands keep their state outside the fixture, so SetUp resets each of them before the scheduler
// starts. A test fills ramdisk and calls registerRamdisk once all files are added; without that
// call the file commands find no ramdisk.
class Commands : public schedtest::SchedFixture {
  protected:
    ustar_test::Builder ramdisk;

    void SetUp() override {
        SchedFixture::SetUp();
        proc::reset();
        dispatch::reset();
        mp::reset();
        input::reset();
        monitor::reset();
        initSched();
    }
    void TearDown() override {
        proc::reset();
        SchedFixture::TearDown();
    }

    // What `line` prints.
    static std::string run(const std::string& line) {
        // Drops what set-up and earlier commands logged, so that the result is this command's
        // output only.
        clearLogs();
        cmdline::execute(Text(line.data(), line.size()));
        return serial();
    }

    void registerRamdisk() {
        // The archive has to be closed before it is handed over, so nothing can be added after
        // this.
        ramdisk.end();
        proc::registerPrograms(ramdisk.archive());
    }

    // A ready user task with a fresh address space of its own.
    uint32_t taskWithSpace(vmm::AddressSpace* space) {
        *space = vmm::createAddressSpace().value();
        // The task is only made ready, not run: the tests look at its tables while the idle task
        // stays current.
        const auto tid = sched::spawnUser(USER_PAGE, proc::USER_STACK_INIT, *space);
        EXPECT_TRUE(tid.ok());
        return tid.value();
    }

    // The direct map the kernel's tables give frame `phys` (the monitor reads
    // a frame only through it).
    void directMap(uint64_t phys) {
        ASSERT_TRUE(map4k(kernel_root, hhdm::toVirt(phys), phys, PTE_WRITE).ok());
    }
};

std::string staticProgram() { return proctest::bytesOf(dso::build(proctest::staticProgram())); }

TEST_F(Commands, LsListsEveryFileNotOnlyTheFirstEight) {
    for (int i = 0; i < 10; ++i)
        ramdisk.add("file" + std::to_string(i), std::string(i * 100, 'x'));
    // A directory entry takes part in the archive but is neither listed nor counted as a file.
    ramdisk.add("dir/", "", '5');
    registerRamdisk();
    std::string want;
    for (int i = 0; i < 10; ++i) {
        const std::string size = std::to_string(i * 100);
        // Sizes are right-aligned in nine columns after two blanks. The total is 0 + 100 + ... +
        // 900 = 4500.
        want +=
            "  " + std::string(9 - size.size(), ' ') + size + "  file" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(run("ls"), want + "10 files, 4500 bytes\r\n");
}

TEST_F(Commands, FileCommandsSayWhenThereIsNoRamdiskOrItIsDamaged) {
    EXPECT_EQ(run("ls"), "ls: no ramdisk\r\n");
    EXPECT_EQ(run("cat a"), "cat: no ramdisk\r\n");
    EXPECT_EQ(run("pkg"), "pkg: no ramdisk\r\n");

    // The third entry is built so that reading it fails; the two before it are intact.
    ramdisk.add("a", "1").add("b", "2").add("c", "3", '0', "", "9");
    registerRamdisk();
    // Files read before the damage are still listed, and the message gives their number.
    EXPECT_EQ(run("ls"), "          1  a\r\n          1  b\r\n"
                         "ls: the ramdisk is damaged after 2 files (Truncated)\r\n");
    // The search met the damage before the end of the archive, so it cannot claim that the file
    // does not exist.
    EXPECT_EQ(run("cat zz"), "cat: the ramdisk is damaged (Truncated)\r\n");
}

TEST_F(Commands, CatShowsTextFilesAndRefusesBinaryOnes) {
    ramdisk.add("etc/motd", "line one\nline two\r\n\nno end")
        .add("etc/empty", "")
        .add("utf8", "你好\tVorn\n")
        .add("bin/prog", std::string("\x7f"
                                     "ELF\x02\x01",
                                     6))
        .add("esc", "a\x1b[2Jb");
    registerRamdisk();
    // Each line ends in one CR LF whether the file had LF, CR LF or no ending on its last line; an
    // empty file prints nothing. One leading slash is ignored. UTF-8 and tabs count as text, but
    // an escape byte makes the file binary, so a file cannot send control sequences to the
    // terminal. "etc" is only a prefix of other names, not a file.
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"cat etc/motd", "line one\r\nline two\r\n\r\nno end\r\n"},
        {"cat etc/empty", ""},
        {"cat /etc/motd", "line one\r\nline two\r\n\r\nno end\r\n"},
        {"cat utf8", "你好\tVorn\r\n"},
        {"cat bin/prog", "cat: bin/prog is a binary file (6 bytes); not shown\r\n"},
        {"cat esc", "cat: esc is a binary file (6 bytes); not shown\r\n"},
        {"cat etc", "cat: no such file: etc\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.out) << c.line;
}

// The log holds interrupts off for each of its calls: a line of a text file
// longer than the monitor's buffer goes to it in pieces of at most that size.
std::vector<uint64_t> log_calls;
// A sink is a plain function without a context argument, so the lengths go to a variable outside
// the test.
void countCall(Text s) { log_calls.push_back(s.len); }

TEST_F(Commands, CatWritesALongLineInPiecesOfAtMostTheBuffer) {
    std::string line;
    for (int i = 0; i < 1300; ++i)
        line += static_cast<char>('a' + i % 26);
    ramdisk.add("long", line + "\nshort\n");
    registerRamdisk();
    log_calls.clear();
    // Installed just before the command, after the ramdisk is registered, so that only the pieces
    // written by cat are recorded.
    klog::addSink(&countCall);
    EXPECT_EQ(run("cat long"), line + "\r\nshort\r\n");
    // The sink list outlives this command, so the counter is taken out before the results are
    // compared.
    klog::removeSink(&countCall);
    // 1300 bytes split into 512 + 512 + 276. The last piece also carries CR LF, which makes it
    // 278, and "short" with its line end is 7.
    EXPECT_EQ(log_calls, (std::vector<uint64_t>{512, 512, 278, 7}));
}

TEST_F(Commands, PkgReportsEveryPackageAsTheStartUpDoes) {
    // Eight plain files put the packages at the ninth place and later, so a scan that stopped
    // after eight would miss them.
    for (int i = 0; i < 8; ++i)
        ramdisk.add("f" + std::to_string(i), "x");
    ramdisk
        .add("pkg/motd.vnx",
             ustar_test::package("format: 1\npackage: motd\nversion: 1.0\narch: all\n"
                                 "summary: s\nmaintainer: m\n"))
        .add("pkg/bad.vnx", "not a package")
        .add("pkg/readme", "x");
    registerRamdisk();
    // A good package is shown by the fields of its control text, a bad one by its path and the
    // error. pkg/readme lacks the .vnx ending and is not reported.
    EXPECT_EQ(run("pkg"), "vnx: motd 1.0 all payload=data.tar.zst files=0\r\n"
                          "vnx: pkg/bad.vnx 解析失败=NotPackage\r\n");
}

TEST_F(Commands, RunSpawnsAsTheSpawnCallDoesAndPsShowsTheTasks) {
    ramdisk.add("prog", staticProgram());
    registerRamdisk();
    const std::string out = run("run prog");
    EXPECT_NE(out.find("[orik] proc: spawn user pid=1 entry="), std::string::npos) << out;
    // The idle task holds tid 0, so the first program spawned gets 1. Loading logs lines of its
    // own first, hence the check on the end only.
    EXPECT_TRUE(out.ends_with("run: prog is tid 1\r\n")) << out;
    // Spawning must leave interrupts on, or the tick that feeds the monitor would stop.
    EXPECT_TRUE(fake::hw().interrupts_enabled);
    EXPECT_EQ(run("run nope"), "run: nope: NoSuchProgram\r\n");
    // One byte over proc::NAME_MAX (a C library macro by that name hides it here).
    EXPECT_EQ(run("run " + std::string(65, 'p')), "run: a program name has at most 64 bytes\r\n");

    // Three ticks while the idle task runs.
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(tick().has_value());
    // Each task is listed with the root of its own space, so the two rows show different roots.
    const uint64_t root1 = sched::task(1).aspace.pml4_phys;
    EXPECT_EQ(run("ps"), "  tid  state         ticks  root                program\r\n"
                         "    0  running          3  " +
                             hex(kernel_root) +
                             "  (kernel: idle loop and monitor)\r\n"
                             "    1  ready            0  " +
                             hex(root1) + "  prog\r\n");
}

TEST_F(Commands, RunSaysNoMemoryOnceTheHeapHasNoStackLeft) {
    // The fixture starts with 400 frames, so those not free have been handed out. The remaining
    // 245760 bytes make 15 stacks of 16384 bytes each.
    EXPECT_EQ(run("mem"), "frames: " + std::to_string(pmm::freeCount()) + " free, " +
                              std::to_string(400 - pmm::freeCount()) +
                              " handed out\r\n"
                              "bootstrap heap: 16384 of 262144 bytes used, 245760 left\r\n"
                              "task stacks left: 15 (one per spawn, never given back)\r\n");
    // No ramdisk is registered yet, which is a different error from a name that is not found.
    EXPECT_EQ(run("run prog"), "run: prog: NoPrograms\r\n");
    ramdisk.add("prog", staticProgram());
    registerRamdisk();
    // Takes stacks until the heap returns null. Nothing goes back to this heap, so every later
    // spawn must fail.
    while (heap::alloc(sched::STACK_PAGES_BYTES, sched::STACK_ALIGN)) {
    }
    EXPECT_TRUE(run("mem").ends_with("task stacks left: 0 (one per spawn, never given back)\r\n"));
    EXPECT_TRUE(run("run prog").ends_with("run: prog: NoMemory\r\n"));
    // The monitor itself must go on working when no stack can be allocated.
    EXPECT_EQ(run("echo still here"), "still here\r\n");
}

TEST_F(Commands, SyscallsCountsEveryUnimplementedCallByName) {
    EXPECT_EQ(run("syscalls"), "no unimplemented call has been made\r\n");
    // Number 3 is reported three times and the others once, which also tests "calls" against
    // "call". 5000 has no name and is printed in hex, 0x1388. The rows expected below stand in the
    // order in which the numbers first came.
    for (uint64_t n : {3, 5000, 3, 20, 3})
        dispatch::reportUnknown(n);
    EXPECT_EQ(run("syscalls"), "         3 calls  READ (3)\r\n"
                               "         1 call  0x0000000000001388\r\n"
                               "         1 call  getpid (20)\r\n");
}

TEST_F(Commands, MachineCommands) {
    // The local APIC keeps its id in the top byte of this register, so 5 << 24 reads back as id 5.
    fake::hw().mmio32[mmio::WINDOW_BASE + lapic::OFF_ID] = 5u << 24;
    for (int i = 0; i < 7; ++i)
        tick();
    // The timer counts 100 ticks a second: 7 ticks are 0.07 s.
    EXPECT_EQ(run("uptime"), "7 ticks, 0.07 s since the timer started\r\n");
    EXPECT_EQ(run("cpus"), "1 online\r\n  cpu 0  lapic id 5  (bootstrap, runs the kernel)\r\n");
    // echo prints the rest of the line untouched, including the double blank and the one at the
    // end.
    EXPECT_EQ(run("echo  two  blanks "), "two  blanks \r\n");

    // The usable regions have 0x9F + 0x300 = 159 + 768 = 927 pages, a little over 3.6 MiB, shown
    // rounded down as 3. The reserved region has 32 pages, 128 KiB, and so shows 0 MiB. Regions of
    // one kind are added up even when they are not next to each other.
    const bootfacts::MemoryRegion map[] = {
        mmtest::region(0x1000, 0x9F000),
        mmtest::region(0x100000, 0x300000),
        mmtest::region(0xE0000, 0x20000, bootfacts::MemoryKind::reserved),
    };
    bootfacts::BootFacts facts;
    facts.memmap = map;
    facts.bootloader_name = "initvorn";
    facts.bootloader_version = "1.0.0";
    loader_abi::Framebuffer fb{};
    fb.addr = 0xffff800080000000ull;
    fb.width = 1280;
    fb.height = 800;
    fb.pitch = 5120;
    fb.bpp = 32;
    facts.framebuffer = fb;
    // A nonzero second argument is the address of the handoff record, and info prints it; zero, as
    // in the second call below, selects the Limine wording.
    monitor::attach(facts, 0xffff80000e204000ull);
    // The middle part does not depend on the loader, so both expected outputs share it.
    const std::string tail = "memory map: 3 regions\r\n"
                             "  usable               2 regions       927 pages (3 MiB)\r\n"
                             "  reserved             1 region         32 pages (0 MiB)\r\n"
                             "processors: 1 online\r\n";
    EXPECT_EQ(run("info"), "orik 0.3.1000.0 (edition preview)\r\n"
                           "boot: initvorn 1.0.0, through its handoff record at "
                           "0xffff80000e204000\r\n" +
                               tail + "framebuffer: 1280x800 pitch=5120 bpp=32 at " + hex(fb.addr) +
                               "\r\n");
    // Without a framebuffer the line stays and says none.
    facts.framebuffer.reset();
    facts.bootloader_name = "vornboot";
    monitor::attach(facts, 0);
    EXPECT_EQ(run("info"), "orik 0.3.1000.0 (edition preview)\r\n"
                           "boot: vornboot 1.0.0, through the Limine boot protocol\r\n" +
                               tail + "framebuffer: none\r\n");
}

TEST_F(Commands, RebootTriesTheKeyboardControllerThenTheChipsetThenATripleFault) {
    // No interrupt entry: the INT that must shut the processor down throws.
    fake::hw().interrupt_entry = nullptr;
    // A pattern that is not zero, so that the zeros checked at the end can only come from loading
    // an empty descriptor table.
    fake::hw().idtr.fill(0xA5);
    clearLogs();
    // The simulated ports do not reset anything, so the command falls through each method to the
    // last one.
    EXPECT_THROW(cmdline::execute("reboot"), fake::NoInterruptEntry);
    EXPECT_EQ(serial(), "rebooting\r\n");
    std::vector<std::pair<uint16_t, uint8_t>> resets;
    // Serial output uses port writes too; those to COM1 are the message, not reset attempts.
    for (const auto& w : fake::hw().port_writes)
        if (w.first != uart16550::COM1)
            resets.push_back(w);
    // 0xFE to port 0x64 asks the keyboard controller to pulse the reset line. Port 0xCF9 is
    // written twice because the reset type is set up first and the second write, with bit 2 added,
    // triggers it.
    EXPECT_EQ(resets, (std::vector<std::pair<uint16_t, uint8_t>>{
                          {0x64, 0xFE}, {0xCF9, 0x02}, {0xCF9, 0x06}}));
    // Ten zero bytes are limit 0 and base 0: the processor finds no handler for the INT, nor for
    // the faults that follow from it.
    EXPECT_EQ(fake::hw().idtr, (std::array<uint8_t, 10>{}));
    EXPECT_FALSE(fake::hw().interrupts_enabled);
}

TEST_F(Commands, PtShowsEveryLevelOfTheWalk) {
    vmm::AddressSpace space;
    const uint32_t tid = taskWithSpace(&space);
    const uint64_t frame = mmtest::zeroedFrame();
    ASSERT_TRUE(vmm::mapPage(space, USER_PAGE, frame, PTE_USER | PTE_NX).ok());
    // Follows the tables by hand to learn which frames the mapping used, since the command prints
    // the raw entries. Address 0x401abc splits into indices 0, 0, 2, 1 and offset 0xabc.
    const uint64_t pdpt = table(space.pml4_phys).entry[0] & PTE_ADDR_MASK;
    const uint64_t pd = table(pdpt).entry[0] & PTE_ADDR_MASK;
    const uint64_t pt = table(pd).entry[2] & PTE_ADDR_MASK;
    // The 7 is present, writable and user together. The upper levels allow everything and the leaf
    // alone restricts the page, which is why only the last line says no-execute.
    const std::string head = "pt 0x0000000000401abc in the space of tid " + std::to_string(tid) +
                             " (root " + hex(space.pml4_phys) + ")\r\n" + "  PML4[  0] " +
                             hex(pdpt | 7) + "  present writable user\r\n" + "  PDPT[  0] " +
                             hex(pd | 7) + "  present writable user\r\n" + "  PD  [  2] " +
                             hex(pt | 7) + "  present writable user\r\n";
    // The result adds the offset to the frame: frame + 0xabc.
    EXPECT_EQ(run("pt 0x401abc " + std::to_string(tid)),
              head + "  PT  [  1] " + hex(frame | PTE_PRESENT | PTE_USER | PTE_NX) +
                  "  present user no-execute\r\n" + "0x0000000000401abc -> " + hex(frame + 0xabc) +
                  ", in a 4 KiB page at " + hex(frame) + "\r\n");
    // The next page uses the same page table at index 2. Its empty entry is still printed, as the
    // level at which the walk ended, and the lines above it are the same as before.
    EXPECT_EQ(run("pt 0x402000 " + std::to_string(tid)),
              "pt 0x0000000000402000 in the space of tid 1 (root " + hex(space.pml4_phys) +
                  ")\r\n" + head.substr(head.find("  PML4")) + "  PT  [  2] " + hex(0) +
                  "  not present\r\n"
                  "0x0000000000402000 is not mapped: the PT entry maps nothing\r\n");
    // Bit 47 is set while the bits above it are clear, so the address lies just past the lower
    // half.
    EXPECT_EQ(run("pt 0x800000000000"), "pt: 0x0000800000000000 is not a canonical address\r\n");
    EXPECT_EQ(run("pt 0x1000 7"), "pt: no task with tid 7\r\n");
    EXPECT_EQ(run("pt 0x1000 99"), "pt: no task with tid 99\r\n");
}

TEST_F(Commands, PtFollowsLargePagesInTheKernelsSpace) {
    // 2 MiB at 0x40000000 and 1 GiB at 0x80000000, in tables made by hand.
    const uint64_t pdpt = mmtest::zeroedFrame();
    const uint64_t pd = mmtest::zeroedFrame();
    // With no tid given, the commands walk the kernel's tables, so the hand-made ones hang from
    // its root.
    table(kernel_root).entry[0] = pdpt | PTE_PRESENT | PTE_WRITE;
    table(pdpt).entry[1] = pd | PTE_PRESENT | PTE_WRITE;
    // Index 2 at this level covers 0x80000000 up to 0xC0000000. The frame lies outside the
    // simulated RAM, which does no harm: pt reads tables, never the page they lead to.
    table(pdpt).entry[2] = 0x40000000 | PTE_PRESENT | PTE_LARGE;
    table(pd).entry[0] = 0x200000 | PTE_PRESENT | PTE_WRITE | PTE_LARGE;
    const std::string pml4 = "  PML4[  0] " + hex(pdpt | 3) + "  present writable\r\n";
    // The large bit ends the walk at the PD level, so no PT line is printed. The offset is taken
    // from the 2 MiB page: 0x200000 + 0x12345 = 0x212345.
    EXPECT_EQ(run("pt 0x40012345"),
              "pt 0x0000000040012345 in the kernel's space (root " + hex(kernel_root) + ")\r\n" +
                  pml4 + "  PDPT[  1] " + hex(pd | 3) + "  present writable\r\n" + "  PD  [  0] " +
                  hex(0x200000 | 0x83) + "  present writable large\r\n" +
                  "0x0000000040012345 -> 0x0000000000212345, in a 2 MiB page at " + hex(0x200000) +
                  "\r\n");
    // Here the walk ends one level earlier and the offset within the 1 GiB page is 0x10. The 0x81
    // is the present bit and the large bit.
    EXPECT_EQ(run("pt 0x80000010"),
              "pt 0x0000000080000010 in the kernel's space (root " + hex(kernel_root) + ")\r\n" +
                  pml4 + "  PDPT[  2] " + hex(0x40000000 | 0x81) + "  present large\r\n" +
                  "0x0000000080000010 -> 0x0000000040000010, in a 1 GiB page at " +
                  hex(0x40000000) + "\r\n");
}

TEST_F(Commands, XDumpsMappedBytesAndStopsBeforeWhatItMustNotRead) {
    vmm::AddressSpace space;
    const uint32_t tid = taskWithSpace(&space);
    const std::string t = " " + std::to_string(tid);
    const uint64_t frame = mmtest::zeroedFrame();
    // 15 characters, then 00 01 ff, then "abc" make 21 bytes. The literal is split before "abc"
    // because those letters are hex digits and would otherwise be read as part of the \xff escape.
    std::memcpy(hhdm::at<uint8_t>(frame),
                "Hello, monitor!\x00\x01\xff"
                "abc",
                21);
    ASSERT_TRUE(vmm::mapPage(space, USER_PAGE, frame, PTE_USER).ok());
    directMap(frame);
    // A page whose frame lies outside the direct map (and the simulated RAM).
    ASSERT_TRUE(vmm::mapPage(space, USER_PAGE + PAGE, 0x40000000, PTE_USER).ok());
    const auto head = [&](const char* va) {
        return "x " + std::string(va) + " in the space of tid 1 (root " + hex(space.pml4_phys) +
               ")\r\n";
    };
    // A row holds 16 bytes, so 21 bytes give a full row and one of 5, padded so that the text
    // column lines up. Bytes that cannot be printed show as dots.
    EXPECT_EQ(run("x 0x401000 21" + t),
              head("0x0000000000401000") +
                  "0x0000000000401000  48 65 6c 6c 6f 2c 20 6d 6f 6e 69 74 6f 72 21 00  "
                  "|Hello, monitor!.|\r\n"
                  "0x0000000000401010  01 ff 61 62 63                                   "
                  "|..abc|\r\n");
    // The range crosses into the next page. The four bytes before 0x402000 are printed, then the
    // dump stops, because reading that page's frame would touch memory the direct map does not
    // cover.
    EXPECT_EQ(run("x 0x401ffc 8" + t),
              head("0x0000000000401ffc") +
                  "0x0000000000401ffc  00 00 00 00                                      "
                  "|....|\r\n"
                  "x: 0x0000000000402000 is frame 0x0000000040000000, which the direct map "
                  "does not reach; not read\r\n");
    // The header is printed before the first page is looked up, so it appears even when no byte
    // can be shown.
    EXPECT_EQ(run("x 0x403000 16" + t),
              head("0x0000000000403000") +
                  "x: 0x0000000000403000 is not mapped; nothing read from there on\r\n");
    // Both ends of the allowed length are tested from outside: 0 and 4097 are refused.
    EXPECT_EQ(run("x 0x401000 0"), "x: a dump has 1 to 4096 bytes\r\n");
    EXPECT_EQ(run("x 0x401000 4097"), "x: a dump has 1 to 4096 bytes\r\n");
    // Refusals before any page is looked up: ranges that leave the lower
    // half, or reach the top of the address space (whose bytes are all
    // canonical), with "byte" in the singular for one.
    const std::pair<const char*, const char*> refused[] = {
        {"x 0x7ffffffffff8 16", "x: 0x00007ffffffffff8 and the 16 bytes after it are not all "
                                "canonical addresses\r\n"},
        {"x 0x800000000000 1", "x: 0x0000800000000000 is not a canonical address\r\n"},
        {"x 0xffffffffffffffff 1",
         "x: 1 byte from 0xffffffffffffffff runs past the end of the address space\r\n"},
        {"x 0xfffffffffffff000 4096",
         "x: 4096 bytes from 0xfffffffffffff000 run past the end of the address space\r\n"},
        {"x 0xfffffffffffffff0 32",
         "x: 32 bytes from 0xfffffffffffffff0 run past the end of the address space\r\n"},
    };
    // 0x7ffffffffff8 + 16 passes 0x800000000000, where the lower half ends. 0xfffffffffffff000 +
    // 4096 is exactly 2^64, so even a range that would stop at the very last byte counts as
    // running past the end.
    for (const auto& [command, answer] : refused)
        EXPECT_EQ(run(command), answer) << command;
    // The last bytes before the top are dumped (here: not mapped).
    EXPECT_EQ(run("x 0xffffffffffffffe0 31"),
              "x 0xffffffffffffffe0 in the kernel's space (root " + hex(kernel_root) +
                  ")\r\n"
                  "x: 0xffffffffffffffe0 is not mapped; nothing read from there on\r\n");
}

TEST_F(Commands, XReadsThroughALargePage) {
    const uint64_t pdpt = mmtest::zeroedFrame();
    const uint64_t pd = mmtest::zeroedFrame();
    table(kernel_root).entry[0] = pdpt | PTE_PRESENT | PTE_WRITE;
    table(pdpt).entry[1] = pd | PTE_PRESENT | PTE_WRITE;
    table(pd).entry[0] = 0x200000 | PTE_PRESENT | PTE_WRITE | PTE_LARGE;
    // 0x40005010 is 5 pages and 0x10 bytes into the 2 MiB page, so its byte lies in frame 0x205000
    // at offset 0x10.
    const uint64_t frame = 0x200000 + 5 * PAGE;
    std::memcpy(hhdm::at<uint8_t>(frame + 0x10), "large", 5);
    // Only this one 4 KiB frame is entered in the direct map, so the dump has to check the frame
    // it reads and not the start of the large page.
    directMap(frame);
    EXPECT_EQ(run("x 0x40005010 5"),
              "x 0x0000000040005010 in the kernel's space (root " + hex(kernel_root) +
                  ")\r\n"
                  "0x0000000040005010  6c 61 72 67 65                                   "
                  "|large|\r\n");
}

// Feeds typed bytes through the input path instead of calling execute. What has been typed stays
// in the monitor between calls, so a test can enter one line in several parts.
class Monitor : public Commands {
  protected:
    // `bytes` typed on COM1, collected tick by tick and served after each.
    static std::string typed(const std::string& bytes) {
        auto& received = fake::hw().port_script[uart16550::COM1];
        clearLogs();
        received.insert(received.end(), bytes.begin(), bytes.end());
        // Runs until the scripted bytes are used up, however many one poll takes. Serving after
        // each poll keeps the echo in step with the input.
        while (!received.empty()) {
            input::poll();
            monitor::serve();
        }
        return serial();
    }
};

TEST_F(Monitor, SilentUntilALineIsTypedThenPrompting) {
    monitor::serve();
    input::poll();
    monitor::serve();
    // No prompt appears by itself: serial output stays clean for the kernel's log until somebody
    // uses the monitor.
    EXPECT_EQ(serial(), "");
    EXPECT_EQ(typed("ech"), "ech");
    // Completes the "ech" typed before into "echo hi"; only the new characters are echoed, then
    // the command's output and the first prompt follow.
    EXPECT_EQ(typed("o hi\r"), "o hi\r\nhi\r\nvorn> ");
    // CR followed by LF counts as one Enter; otherwise a second prompt would appear.
    EXPECT_EQ(typed("bogus\r\n"),
              "bogus\r\nunknown command: bogus (help lists the commands)\r\nvorn> ");
    // ESC [ A is the Up key. The first press recalls "bogus"; the second rubs out its five
    // characters with backspace, blank, backspace each and puts the older "echo hi" in its place,
    // which Enter then runs.
    EXPECT_EQ(typed("\x1b[A\x1b[A\r"), "bogus\b \b\b \b\b \b\b \b\b \becho hi\r\nhi\r\nvorn> ");
    // Of 121 characters the last is not echoed. The line is then refused as a whole, so a command
    // cut off at the limit is never run.
    EXPECT_EQ(typed(std::string(lineedit::LINE_CHARS + 1, 'z') + "\r"),
              std::string(lineedit::LINE_CHARS, 'z') +
                  "\r\nline too long: a command line holds at most 120 characters\r\nvorn> ");
    // Byte 3 is Ctrl-C: the line is dropped without running ps, and a new prompt follows.
    EXPECT_EQ(typed("ps\x03"), "ps^C\r\nvorn> ");
}

} // namespace
