// The program loader over simulated RAM and the real scheduler
// (proc_fixture.hpp): names, libraries, layouts and the refusals of a spawn.
#include "tests/support/proc_fixture.hpp"

namespace {

using namespace paging;
using namespace proctest;
using schedtest::hex;

TEST_F(ProcTest, NamesAreLookedUpExactlyInAWholeArchive) {
    const std::string program = bytesOf(dso::build(staticProgram()));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members; // none: nothing registered
        size_t keep = 0;                                          // bytes kept; 0: all
        Error want;
    } cases[] = {
        {"before the ramdisk is registered", {}, 0, Error::NoPrograms},
        {"stored as ./initd", {{"./initd", program}}, 0, Error::NoSuchProgram},
        {"stored as initd2 and init",
         {{"initd2", program}, {"init", program}},
         0,
         Error::NoSuchProgram},
        {"the program's own data cut short", {{"initd", program}}, 1024, Error::BadArchive},
        {"a member before it cut short",
         {{"junk", program}, {"initd", program}},
         1024,
         Error::BadArchive},
        {"not an ELF image", {{"initd", "#!/bin/sh\n"}}, 0, Error::BadImage},
        {"only the file header", {{"initd", program.substr(0, 64)}}, 0, Error::BadImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        proc::reset();
        ustar_test::Builder b;
        for (const auto& [path, data] : c.members)
            b.add(path, data);
        b.end();
        if (c.keep != 0)
            b.bytes.resize(c.keep);
        if (!c.members.empty())
            proc::registerPrograms(b.archive());
        clearLogs();
        const auto r = proc::spawnProgram("initd");
        ASSERT_FALSE(r.ok());
        EXPECT_STREQ(errorName(r.error()).ptr, errorName(c.want).ptr);
        EXPECT_EQ(serial(), "");
        expectNoTask();
    }

    // A program handed over directly still needs the ramdisk for its libraries.
    proc::reset();
    dso::Spec needs;
    needs.needed = {"libA.so"};
    const dso::Built built = dso::build(needs);
    const auto r = proc::spawn(built.text(), "prog");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::NoPrograms);
    expectNoTask();
}

TEST_F(ProcTest, AStaticProgramLoadsAtItsOwnAddressesWithNothingElse) {
    const dso::Built built = add("initd", staticProgram());
    registerRamdisk();
    const auto r = proc::spawnProgram("initd");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    const proc::Loaded& l = r.value();
    EXPECT_EQ(l.pid, 1u);
    EXPECT_EQ(serial(), "[orik] dynlink: objs=1 libs=0 relocs=0\r\n" + spawnLines(1, 0x401000));
    expectTask(l, 0x401000);
    expectObject(l.aspace, 0x400000, built, 0, "program");
    EXPECT_EQ(l.image.min_vaddr, 0x400000u);
    EXPECT_EQ(l.image.max_vaddr, 0x400000 + built.data + 2 * PAGE);
    EXPECT_EQ(l.image.segments, 3u);
    EXPECT_EQ(flags(l.aspace, 0x400000 - PAGE), 0u);
    EXPECT_NE(l.aspace.pml4_phys, kernel_root);
    EXPECT_EQ(dynlink::count(l.aspace), 1u);
}

TEST_F(ProcTest, APositionIndependentProgramIsPlacedAndRelocatedAtTheProgramBase) {
    dso::Spec spec;
    spec.entry = 0x1000;
    spec.symbols = {{"main", 0x1000}};
    const uint64_t slot0 = dso::build(spec).slot(0);
    spec.relas = {{slot0, R_RELATIVE, 0, 0x1234}, {slot0 + 8, R_GLOB_DAT, 1, 0}};
    const dso::Built built = add("bin/pie", spec);
    registerRamdisk();
    const auto r = proc::spawnProgram("bin/pie");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    const proc::Loaded& l = r.value();
    EXPECT_EQ(serial(), "[orik] dynlink: objs=1 libs=0 relocs=2\r\n" + spawnLines(1, 0x401000));
    expectTask(l, 0x401000);
    expectObject(l.aspace, proc::PROGRAM_BASE, built, 0, "program");
    EXPECT_EQ(word(l.aspace, proc::PROGRAM_BASE + slot0), 0x401234u);
    EXPECT_EQ(word(l.aspace, proc::PROGRAM_BASE + slot0 + 8), 0x401000u);
    EXPECT_EQ(flags(l.aspace, 0), 0u) << "something at the link addresses";
}

TEST_F(ProcTest, LibrariesLoadBreadthFirstOnceEachInTheirOwnWindows) {
    // The program needs A and B; A needs B and C. Each refers to the others'
    // symbols, so the words show which copy was bound.
    dso::Spec a = library(1, {"libB.so", "libC.so"}, {{"a_fn", 0x1010}, {"b_data", 0, false}});
    dso::Spec b = library(2, {}, {{"b_data", 0x2010}});
    dso::Spec c = library(3, {"libA.so"}, {{"c_fn", 0x1020}});
    const uint64_t lib_slot = dso::build(a).slot(0);
    a.relas = {{lib_slot, R_64, 2, 8}};
    dso::Spec program;
    program.needed = {"libA.so", "libB.so"};
    program.symbols = {{"a_fn", 0, false}, {"b_data", 0, false}};
    const uint64_t prog_slot = dso::build(program).slot(0);
    program.relas = {{prog_slot + 8, R_GLOB_DAT, 2, 0}};
    program.jmprels = {{prog_slot, R_JUMP_SLOT, 1, 0}};

    const dso::Built built_a = add("lib/libA.so", a);
    const dso::Built built_b = add("lib/libB.so", b);
    const dso::Built built_c = add("lib/libC.so", c);
    add("prog", program);
    registerRamdisk();

    const auto r = proc::spawnProgram("prog");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    const proc::Loaded& l = r.value();
    EXPECT_EQ(serial(),
              libLine("libA.so", LIB0) + libLine("libB.so", LIB1) + libLine("libC.so", LIB2) +
                  "[orik] dynlink: objs=4 libs=3 relocs=3\r\n" + spawnLines(1, 0x400000 + PAGE));
    expectTask(l, 0x400000 + PAGE);
    expectObject(l.aspace, LIB0, built_a, 1, "A");
    expectObject(l.aspace, LIB1, built_b, 2, "B");
    expectObject(l.aspace, LIB2, built_c, 3, "C");
    EXPECT_EQ(flags(l.aspace, LIB2 + proc::LIB_STRIDE), 0u) << "a fourth window";
    EXPECT_EQ(word(l.aspace, 0x400000 + prog_slot), LIB0 + 0x1010);
    EXPECT_EQ(word(l.aspace, 0x400000 + prog_slot + 8), LIB1 + 0x2010);
    EXPECT_EQ(word(l.aspace, LIB0 + lib_slot), LIB1 + 0x2010 + 8);

    // A second process gets its own copies, at the same addresses.
    clearLogs();
    const auto again = proc::spawnProgram("prog");
    ASSERT_TRUE(again.ok()) << errorName(again.error()).ptr;
    EXPECT_EQ(again.value().pid, 2u);
    EXPECT_NE(lookup(again.value().aspace.pml4_phys, LIB0).page_phys,
              lookup(l.aspace.pml4_phys, LIB0).page_phys);
    expectObject(again.value().aspace, LIB1, built_b, 2, "B again");
    EXPECT_EQ(word(l.aspace, 0x400000 + prog_slot + 8), LIB1 + 0x2010);
}

TEST_F(ProcTest, MissingLibrariesAndUnreadableArchives) {
    struct Case {
        const char* what;
        std::vector<std::string> program_needs;
        bool lib_a_needs_missing = false;
        bool lib_a_at_top_level = false;
        bool broken_member_after = false;
        Error want;
        std::string lines;
    } cases[] = {
        {"the program's library is missing",
         {"libnone.so"},
         false,
         false,
         false,
         Error::MissingLibrary,
         ""},
        {"a library outside lib/ is not found",
         {"libA.so"},
         false,
         true,
         false,
         Error::MissingLibrary,
         ""},
        {"a library's own library is missing",
         {"libA.so"},
         true,
         false,
         false,
         Error::MissingLibrary,
         libLine("libA.so", LIB0)},
        {"the walk meets a broken member",
         {"libnone.so"},
         false,
         false,
         true,
         Error::BadArchive,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ustar_test::Builder b;
        dso::Spec program;
        program.needed = c.program_needs;
        b.add("prog", bytesOf(dso::build(program)));
        b.add(c.lib_a_at_top_level ? "libA.so" : "lib/libA.so",
              bytesOf(dso::build(library(1, c.lib_a_needs_missing
                                                ? std::vector<std::string>{"libnone.so"}
                                                : std::vector<std::string>{}))));
        if (c.broken_member_after)
            b.add("lib/junk", std::string(600, 'x'), ustar::TYPE_REGULAR, "", "00000010000");
        b.end();
        proc::registerPrograms(b.archive());
        clearLogs();
        const auto r = proc::spawnProgram("prog");
        ASSERT_FALSE(r.ok());
        EXPECT_STREQ(errorName(r.error()).ptr, errorName(c.want).ptr);
        EXPECT_EQ(serial(), c.lines);
        expectNoTask();
    }
}

TEST_F(ProcTest, TwentyThreeLibrariesFitAndTheTwentyFourthIsRefused) {
    auto name = [](int n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "lib%02d.so", n);
        return std::string(buf);
    };
    auto names = [&](int from, int to) {
        std::vector<std::string> v;
        for (int n = from; n < to; ++n)
            v.push_back(name(n));
        return v;
    };
    // A program names at most 8 libraries; the others come through two of
    // them. In breadth-first order library k is the k-th loaded.
    std::vector<dso::Built> built;
    for (int n = 0; n < 23; ++n) {
        const std::vector<std::string> needed = n == 0   ? names(8, 16)
                                                : n == 1 ? names(16, 23)
                                                         : std::vector<std::string>{};
        built.push_back(add("lib/" + name(n), library(static_cast<uint8_t>(n + 1), needed)));
    }
    add("lib/libextra.so", library(30, {name(7)}));
    dso::Spec fits;
    fits.needed = names(0, 8);
    add("fits", fits);
    // The same 23, but lib07 comes after libextra: the 24th library.
    dso::Spec too_many;
    too_many.needed = names(0, 7);
    too_many.needed.push_back("libextra.so");
    add("too-many", too_many);
    registerRamdisk();

    const auto r = proc::spawnProgram("fits");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    std::string lines;
    for (int k = 0; k < 23; ++k)
        lines += libLine(name(k), LIB0 + k * proc::LIB_STRIDE);
    EXPECT_EQ(serial(), lines + "[orik] dynlink: objs=24 libs=23 relocs=0\r\n" +
                            spawnLines(1, 0x400000 + PAGE));
    expectObject(r.value().aspace, LIB0 + 22 * proc::LIB_STRIDE, built[22], 23, "the 23rd");

    clearLogs();
    const auto refused = proc::spawnProgram("too-many");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::BadDynamic);
    lines.clear();
    for (int k = 0; k < 7; ++k)
        lines += libLine(name(k), LIB0 + k * proc::LIB_STRIDE);
    lines += libLine("libextra.so", LIB0 + 7 * proc::LIB_STRIDE);
    for (int k = 8; k < 23; ++k)
        lines += libLine(name(k), LIB0 + k * proc::LIB_STRIDE);
    EXPECT_EQ(serial(), lines);
    EXPECT_EQ(sched::findFreeSlot(), 2u) << "a task was left";
}

TEST_F(ProcTest, LinkingFailuresAreBadDynamicWithTheirLine) {
    const std::string undefined = "[orik] dynlink: 有符号未解析，拒绝装载\r\n";
    const std::string unsupported = "[orik] dynlink: 遇到未实现的重定位类型，拒绝装载\r\n";
    const uint64_t slot0 = dso::build(dso::Spec{}).slot(0);
    struct Case {
        const char* what;
        std::vector<dso::Symbol> symbols;
        std::vector<dso::Reloc> relas;
        std::string line;
        size_t needed = 1;
    } cases[] = {
        {"an undefined symbol", {{"nowhere", 0, false}}, {{slot0, R_GLOB_DAT, 1}}, undefined},
        {"a PC32 relocation", {{"here", 0x1000}}, {{slot0, R_PC32, 1}}, unsupported},
        {"a type past RELATIVE", {}, {{slot0, 37, 0}}, unsupported},
        {"a symbol index past the table", {}, {{slot0, R_64, 5}}, ""},
        {"nine needed libraries", {}, {}, "", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ustar_test::Builder b;
        dso::Spec program;
        program.symbols = c.symbols;
        program.relas = c.relas;
        program.needed.assign(c.needed, "libA.so");
        b.add("prog", bytesOf(dso::build(program)));
        b.add("lib/libA.so", bytesOf(dso::build(library(1, {}, {{"a_fn", 0x1000}}))));
        b.end();
        proc::registerPrograms(b.archive());
        clearLogs();
        const auto r = proc::spawnProgram("prog");
        ASSERT_FALSE(r.ok());
        EXPECT_STREQ(errorName(r.error()).ptr, "BadDynamic");
        EXPECT_EQ(serial(), (c.needed == 1 ? libLine("libA.so", LIB0) : "") + c.line);
        expectNoTask();
    }
}

TEST_F(ProcTest, AProgramIsEnteredOnlyInsideAnExecutableSegment) {
    const dso::Built plain = dso::build(dso::Spec{});
    // A library handed over as the program: it names no entry point.
    dso::Built no_entry = plain;
    elf_builder::put(no_entry.bytes, 24, 0, 8);
    auto entering = [](uint64_t entry, dso::Spec s = {}) {
        s.entry = entry;
        return dso::build(s);
    };
    struct Case {
        const char* what;
        dso::Built program;
        bool loads;
    } cases[] = {
        {"no entry point (e_entry 0)", no_entry, false},
        {"in the read-only headers", entering(0x40), false},
        {"in the writable data", entering(plain.data + 0x10), false},
        {"one past the code's last byte", entering(plain.code + dso::CODE_BYTES), false},
        {"past every segment", entering(plain.end + PAGE), false},
        {"the code's last byte", entering(plain.code + dso::CODE_BYTES - 1), true},
        {"a static program's first code byte", dso::build(staticProgram()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The static program is linked where a position-independent one goes.
        const uint64_t at = proc::PROGRAM_BASE;
        const vmm::AddressSpace as = freshSpace();
        clearLogs();
        const auto r = proc::loadObjects(as, c.program.text(), "prog");
        if (c.loads) {
            ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
            EXPECT_EQ(r.value().image.entry, at + c.program.entry);
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Error::BadImage);
        // Refused while planning: no page of it is mapped.
        for (uint64_t page = 0x400000; page < 0x400000 + c.program.end; page += PAGE)
            EXPECT_EQ(flags(as, page), 0u) << std::hex << page;
    }

    // Spawned by name, as the monitor's run and the spawn call do: refused,
    // no task; a library that names no entry point still loads as one.
    ramdisk.add("lib/libvtop.so", bytesOf(no_entry));
    dso::Spec uses;
    uses.needed = {"libvtop.so"};
    add("prog", uses);
    registerRamdisk();
    clearLogs();
    const auto refused = proc::spawnProgram("lib/libvtop.so");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::BadImage);
    EXPECT_EQ(serial(), "");
    expectNoTask();
    const auto loaded = proc::spawnProgram("prog");
    ASSERT_TRUE(loaded.ok()) << errorName(loaded.error()).ptr;
    EXPECT_EQ(loaded.value().pid, 1u);
}

TEST_F(ProcTest, ObjectsThatWouldOverlapAreRefusedBeforeAnyPageIsMapped) {
    const dso::Built small = dso::build(library(1));
    dso::Spec big = library(9);
    big.data_memsz = proc::LIB_STRIDE - small.data + 1; // one byte past the window
    auto exec = [](uint64_t link_base, std::vector<std::string> needed = {}) {
        dso::Spec s = staticProgram(link_base);
        s.dynamic = !needed.empty();
        s.needed = std::move(needed);
        return s;
    };
    dso::Spec pie;
    pie.needed = {"libA.so", "libbig.so"};
    const uint64_t end = dso::build(exec(0x400000)).end;
    const uint64_t stack = proc::USER_STACK_BOTTOM;
    struct Case {
        const char* what;
        dso::Spec program;
        std::optional<Error> want;
        bool program_placed;
        bool lib_placed;
        uint64_t unmapped; // an address nothing may map
    } cases[] = {
        {"a library one byte larger than its window", pie, Error::BadImage, true, true, LIB1},
        {"an ET_EXEC program in the first library window", exec(LIB0 + PAGE, {"libA.so"}),
         Error::BadImage, true, false, LIB0},
        {"an ET_EXEC program ending in the first library window",
         exec(LIB0 - end + PAGE, {"libA.so"}), Error::BadImage, true, false, LIB0 + PAGE},
        {"an ET_EXEC program ending where the libraries begin", exec(LIB0 - end, {"libA.so"}),
         std::nullopt, true, true, LIB1},
        {"an ET_EXEC program reaching into the stack", exec(stack - end + PAGE), Error::BadImage,
         false, false, stack - end + PAGE},
        {"an ET_EXEC program inside the stack", exec(stack), Error::BadImage, false, false, stack},
        {"an ET_EXEC program ending where the stack begins", exec(stack - end), std::nullopt, true,
         false, stack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ustar_test::Builder b;
        const dso::Built program = dso::build(c.program);
        b.add("lib/libA.so", bytesOf(small));
        b.add("lib/libbig.so", bytesOf(dso::build(big)));
        b.end();
        proc::registerPrograms(b.archive());
        const vmm::AddressSpace as = freshSpace();
        clearLogs();
        const auto r = proc::loadObjects(as, program.text(), "prog");
        if (c.want) {
            ASSERT_FALSE(r.ok());
            EXPECT_STREQ(errorName(r.error()).ptr, errorName(*c.want).ptr);
        } else {
            ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
        }
        EXPECT_EQ(serial(), c.lib_placed ? libLine("libA.so", LIB0) : "");
        EXPECT_EQ(flags(as, c.unmapped), 0u) << std::hex << c.unmapped;
        const uint64_t at = c.program.type == dso::ET_EXEC ? c.program.link_base : 0x400000;
        if (c.program_placed)
            expectObject(as, at, program, 0, "the program", at + program.end != LIB0);
        else
            EXPECT_EQ(flags(as, at), 0u);
        if (c.lib_placed)
            expectObject(as, LIB0, small, 1, "libA");
    }
}

TEST_F(ProcTest, AnExecutableLibrarySitsAtItsOwnAddresses) {
    // libx.so is an ET_EXEC linked at 0x10000000: placed there with base 0,
    // its window's slot used all the same (libB.so takes the next one).
    constexpr uint64_t AT = 0x10000000;
    dso::Spec x = library(1, {}, {{"x_fn", 0x1010}});
    x.type = dso::ET_EXEC;
    x.link_base = AT;
    const uint64_t x_slot = dso::build(x).slot(0);
    x.relas = {{x_slot, R_RELATIVE, 0, 0x40}, {x_slot + 8, R_64, 2, 0}};
    x.symbols.push_back({"b_data", 0, false});
    const dso::Built built_x = add("lib/libx.so", x);
    const dso::Built built_b = add("lib/libB.so", library(2, {}, {{"b_data", 0x2010}}));
    dso::Spec program;
    program.needed = {"libx.so", "libB.so"};
    program.symbols = {{"x_fn", 0, false}};
    const uint64_t prog_slot = dso::build(program).slot(0);
    program.relas = {{prog_slot, R_GLOB_DAT, 1, 0}};
    add("prog", program);
    registerRamdisk();

    const auto r = proc::spawnProgram("prog");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    const proc::Loaded& l = r.value();
    EXPECT_EQ(serial(), "[orik] dynlink: lib libx.so base=" + hex(LIB0) +
                            " entry=" + hex(AT + PAGE) + "\r\n" + libLine("libB.so", LIB1) +
                            "[orik] dynlink: objs=3 libs=2 relocs=3\r\n" +
                            spawnLines(1, 0x400000 + PAGE));
    expectObject(l.aspace, AT, built_x, 1, "libx.so at its own addresses");
    EXPECT_EQ(flags(l.aspace, LIB0), 0u) << "libx.so in its window";
    expectObject(l.aspace, LIB1, built_b, 2, "libB.so");
    // Symbol values and relocation offsets of libx.so are its own addresses.
    EXPECT_EQ(word(l.aspace, 0x400000 + prog_slot), AT + 0x1010);
    EXPECT_EQ(word(l.aspace, AT + x_slot), 0x40u) << "RELATIVE against base 0";
    EXPECT_EQ(word(l.aspace, AT + x_slot + 8), LIB1 + 0x2010);
    const dynlink::Object* registered = dynlink::findByName(l.aspace, "libx.so");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->base, 0u);
}

TEST_F(ProcTest, AnExecutableLibraryOverAnythingElseIsRefused) {
    const dso::Built lib_a = dso::build(library(1));
    struct Case {
        const char* what;
        uint64_t link_base;
        std::vector<std::string> needed;
        bool lib_a_placed;
    } cases[] = {
        {"over the program's last page", 0x400000 + 3 * PAGE, {"libx.so"}, false},
        {"over a library placed before it", LIB0 + PAGE, {"libA.so", "libx.so"}, true},
        {"over the stack", proc::USER_STACK_BOTTOM - PAGE, {"libx.so"}, false},
        {"reaching past the user half", uaccess::USER_MAX - 2 * PAGE, {"libx.so"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dso::Spec x = library(9);
        x.type = dso::ET_EXEC;
        x.link_base = c.link_base;
        ustar_test::Builder b;
        b.add("lib/libA.so", bytesOf(lib_a));
        b.add("lib/libx.so", bytesOf(dso::build(x)));
        b.end();
        proc::registerPrograms(b.archive());
        dso::Spec needs;
        needs.needed = c.needed;
        const dso::Built prog = dso::build(needs);
        const vmm::AddressSpace as = freshSpace();
        clearLogs();
        const auto r = proc::loadObjects(as, prog.text(), "prog");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Error::BadImage);
        EXPECT_EQ(serial(), c.lib_a_placed ? libLine("libA.so", LIB0) : "");
        // What was there before is untouched; nothing of libx.so is mapped.
        expectObject(as, 0x400000, prog, 0, "the program");
        if (c.lib_a_placed)
            expectObject(as, LIB0, lib_a, 1, "libA.so");
        const uint64_t last_page = c.link_base + dso::build(x).end - PAGE;
        EXPECT_EQ(flags(as, last_page), 0u) << "libx.so's last page";
    }
}

TEST_F(ProcTest, ALibraryOfWiderSymbolRecordsIsNotSearched) {
    // libw.so declares (DT_SYMENT, sh_entsize) and lays out symbols of 32
    // bytes. Read at 24-byte steps, its 6 records would look like 8, and
    // the fifth would be its fourth record, the definition of w_fn: the
    // program would be bound to it. The library's symbol table is refused
    // instead, so nothing defines w_fn.
    dso::Spec w = library(
        1, {}, {{"w0", 0x1000}, {"w1", 0x1008}, {"w_fn", 0x1010}, {"w3", 0x1018}, {"w4", 0x1020}});
    w.sym_entry = 32;
    add("lib/libw.so", w);
    dso::Spec program;
    program.needed = {"libw.so"};
    program.symbols = {{"w_fn", 0, false}};
    program.relas = {{dso::build(program).slot(0), R_GLOB_DAT, 1, 0}};
    add("prog", program);
    registerRamdisk();
    const auto r = proc::spawnProgram("prog");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::BadDynamic);
    EXPECT_EQ(serial(), libLine("libw.so", LIB0) + "[orik] dynlink: 有符号未解析，拒绝装载\r\n");
    expectNoTask();
}

TEST_F(ProcTest, TheSchedulersRefusalsPassThroughAfterTheLoad) {
    add("initd", staticProgram());
    registerRamdisk();
    // Every slot taken: a second heap block gives the later kernel stacks.
    for (uint32_t i = 1; i < sched::MAX_TASKS; ++i) {
        if (i == 16) {
            heap::reset();
            ASSERT_TRUE(heap::init());
        }
        ASSERT_EQ(spawn(), i);
    }
    clearLogs();
    const auto full = proc::spawnProgram("initd");
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), Error::NoTaskSlot);
    EXPECT_EQ(serial(), "[orik] dynlink: objs=1 libs=0 relocs=0\r\n");
}

TEST_F(ProcTest, NoKernelStackIsNoMemoryAndNoFrameIsOutOfMemory) {
    add("initd", staticProgram());
    registerRamdisk();
    while (heap::alloc(sched::STACK_PAGES_BYTES, sched::STACK_ALIGN)) {
    }
    clearLogs();
    const auto no_stack = proc::spawnProgram("initd");
    ASSERT_FALSE(no_stack.ok());
    EXPECT_EQ(no_stack.error(), Error::NoMemory);
    EXPECT_EQ(serial(), "[orik] dynlink: objs=1 libs=0 relocs=0\r\n");
    expectNoTask();

    mmtest::drain();
    clearLogs();
    const auto no_frame = proc::spawnProgram("initd");
    ASSERT_FALSE(no_frame.ok());
    EXPECT_EQ(no_frame.error(), Error::OutOfMemory);
    EXPECT_EQ(serial(), "");
}

TEST_F(ProcTest, ALibraryNeededTwiceUnderALongNameIsLoadedOnce) {
    // Names are kept to 31 bytes in the linker's table, so a longer one is
    // never found there again.
    const std::string long_name = "libaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.so";
    add("lib/" + long_name, library(1));
    add("lib/libB.so", library(2, {long_name}));
    dso::Spec program;
    program.needed = {long_name, "libB.so"};
    add("prog", program);
    registerRamdisk();
    const auto r = proc::spawnProgram("prog");
    ASSERT_TRUE(r.ok()) << errorName(r.error()).ptr;
    EXPECT_EQ(serial(), libLine(long_name, LIB0) + libLine("libB.so", LIB1) +
                            "[orik] dynlink: objs=3 libs=2 relocs=0\r\n" +
                            spawnLines(1, 0x400000 + PAGE));
}

} // namespace
