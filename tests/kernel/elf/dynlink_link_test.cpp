/*
 * Builds small shared objects in memory, loads and registers them in a simulated address space,
 * relocates them and reads the written slots back. buildObject turns a description of symbols and
 * relocations into file bytes; the fixture's add maps and registers those bytes and keeps them in
 * files, and at reads one slot. The object table is shared by the spaces and lasts until
 * dynlink::reset, so SetUp empties it, and rounds that need an empty table call reset again.
 * Objects must be registered before relocateAll, and their order decides which definition of a
 * repeated name is used.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "kernel/orik/kelt/mm/uaccess.hpp"
#include "tests/support/elf_builder.hpp"
#include "tests/support/object_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using elf_builder::put;
using mmtest::PAGE;

// The bases lie far enough apart that the small objects built here cannot overlap, and a relocated
// value shows by its high digits which object it came from.
constexpr uint64_t PROG_BASE = 0x400000;
constexpr uint64_t LIB_BASE = 0x1000000;
constexpr uint64_t LIB2_BASE = 0x2000000;
// Every built object gets a zero-filled data page after its file bytes
// (which stay below it); relocation targets are slots there.
constexpr uint64_t DATA = 0x1000;
// An offset from the object's base, as r_offset needs it: slot(2) is 0x1010, so the program's is
// at 0x401010. Reading a slot back means adding the base again.
constexpr uint64_t slot(uint64_t k) { return DATA + 8 * k; }

// The x86-64 relocation type numbers. PC32 and COPY appear only in cases that must be refused.
constexpr uint32_t R_NONE = 0, R_64 = 1, R_PC32 = 2, R_COPY = 5, R_GLOB_DAT = 6, R_JUMP_SLOT = 7,
                   R_RELATIVE = 8;

using objects::Contents;
using objects::Reloc;
using objects::Symbol;

// A shared object whose symbols and relocations are the given ones, with
// its data page at DATA.
std::vector<uint8_t> buildObject(const Contents& contents) {
    // The check below does not stop the test. If it fails, the slots no longer lie in the zeroed
    // data page, and later mismatches follow from that.
    objects::Built built = objects::build(contents);
    EXPECT_EQ(built.data, DATA) << "the file runs into the data page";
    return std::move(built.bytes);
}

// Only a view: the vector must outlive it, which is why add passes the copy kept in files and not
// a temporary.
Text text(const std::vector<uint8_t>& f) {
    return Text(reinterpret_cast<const char*>(f.data()), f.size());
}

class DynlinkLinkTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 2 * mmtest::MIB};
    vmm::AddressSpace aspace{};
    // Images must outlive their registration: the linker reads them again.
    std::vector<std::vector<uint8_t>> files;

    void SetUp() override {
        // Frames are made available before the root table is taken, and every test starts with its
        // own root and an empty object table.
        mmtest::freeFrames(0x100000, 256 * PAGE);
        aspace.pml4_phys = mmtest::zeroedFrame();
        dynlink::reset();
    }

    // Loads the object at `base` in `space` and registers it under `name`.
    dynlink::Object* add(const Contents& contents, uint64_t base, Text name,
                         std::optional<vmm::AddressSpace> space = std::nullopt) {
        const vmm::AddressSpace into = space.value_or(aspace);
        // When files grows, its inner vectors are moved and their byte buffers stay where they
        // are, so views registered for earlier objects remain valid.
        files.push_back(buildObject(contents));
        const auto image = elf64::loadShared(into, base, text(files.back()));
        // The streamed message is evaluated only when the check fails, so error() is not asked of
        // a successful result.
        EXPECT_TRUE(image.ok()) << errorName(image.error()).ptr;
        const auto obj = dynlink::registerObject(into, base, text(files.back()), name);
        EXPECT_TRUE(obj.ok()) << errorName(obj.error()).ptr;
        // Null after a failed registration, so that a caller's ASSERT_NE can end the test; the
        // EXPECT above lets it run on.
        return obj.ok() ? obj.value() : nullptr;
    }

    // Reads through the fixture's own space; slots in another space need readUser with that space.
    uint64_t at(uint64_t va) {
        uint64_t v = 0;
        EXPECT_TRUE(dynlink::readUser(aspace, va, &v, sizeof v)) << std::hex << va;
        return v;
    }
};

TEST_F(DynlinkLinkTest, ProgramAndLibraryAreRelocatedWithTheProgramsDefinitionsFirst) {
    // Both define "both"; only the program defines "in_prog", only the
    // library "in_lib". Each refers to the other's symbols as undefined.
    const Contents program{{{"both", 0x100}, {"in_prog", 0x200}, {"in_lib", 0, false}},
                           {{slot(0), R_64, 3, -8}, {slot(1), R_RELATIVE, 0, 0x40}},
                           {{slot(2), R_JUMP_SLOT, 1, 0}}};
    // Relocations number symbols from 1, as entry 0 of an ELF symbol table is reserved: here 1 is
    // "in_lib", 2 "both" and 3 "in_prog". Slot 3 asks for "both" plus 0x10, so the program's
    // definition gives 0x400110 where the library's own would give 0x1000310.
    const Contents library{{{"in_lib", 0x400}, {"both", 0x300}, {"in_prog", 0, false}},
                           {{slot(0), R_RELATIVE, 0, 0x1234},
                            {slot(1), R_64, 1, 8},
                            {slot(2), R_GLOB_DAT, 3, 0},
                            {slot(4), R_NONE, 0, 0x99}},
                           {{slot(3), R_JUMP_SLOT, 2, 0x10}}};
    // The program goes in first because the search takes the first definition in registration
    // order; swapping the two calls would change what "both" resolves to.
    ASSERT_NE(add(program, PROG_BASE, "prog"), nullptr);
    ASSERT_NE(add(library, LIB_BASE, "libc.so"), nullptr);
    ASSERT_EQ(dynlink::count(aspace), 2u);

    // Runs only once both are registered, since the program's slot 0 needs "in_lib" from the
    // library.
    const auto total = dynlink::relocateAll(aspace);
    ASSERT_TRUE(total.ok()) << errorName(total.error()).ptr;
    // Both tables count: the program has two ordinary entries and one PLT entry, the library four
    // and one.
    EXPECT_EQ(total.value(), 3u + 5u) << "every entry counts, NONE included";

    struct Case {
        const char* what;
        uint64_t va;
        uint64_t want;
    } cases[] = {
        {"program 64: S + A, negative addend", PROG_BASE + slot(0), LIB_BASE + 0x400 - 8},
        {"program RELATIVE: B + A", PROG_BASE + slot(1), PROG_BASE + 0x40},
        {"program JUMP_SLOT: its own definition", PROG_BASE + slot(2), PROG_BASE + 0x100},
        {"library RELATIVE", LIB_BASE + slot(0), LIB_BASE + 0x1234},
        {"library 64 with addend", LIB_BASE + slot(1), LIB_BASE + 0x408},
        {"library GLOB_DAT into the program", LIB_BASE + slot(2), PROG_BASE + 0x200},
        {"library JUMP_SLOT: the program's definition wins, plus A", LIB_BASE + slot(3),
         PROG_BASE + 0x110},
        {"NONE writes nothing", LIB_BASE + slot(4), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.va), c.want) << c.what;

    EXPECT_EQ(dynlink::resolve(aspace, "in_lib"), LIB_BASE + 0x400);
    EXPECT_EQ(dynlink::resolve(aspace, "in_li"), std::nullopt) << "a prefix is not the name";
    EXPECT_EQ(dynlink::resolve(aspace, "in_lib_"), std::nullopt);
}

TEST_F(DynlinkLinkTest, ObjectsWithoutDynamicInformationAreRegisteredButInert) {
    elf_builder::Layout exec;
    exec.entry = 0x401000;
    exec.segments = {{elf_builder::PT_LOAD, 0x401000, 0x100, 0x100, 5}};
    files.push_back(elf_builder::build(exec));
    elf_builder::Shared stripped;
    stripped.section_headers = false; // no symbol count: BadSymbolTable
    files.push_back(elf_builder::buildShared(stripped).bytes);

    for (const auto& f : files) {
        // Nothing was loaded first, so registration has to work from the file's bytes alone. An
        // object whose dynamic data cannot be used is still accepted and takes a place in the
        // table.
        const auto obj = dynlink::registerObject(aspace, 0, text(f), "x");
        ASSERT_TRUE(obj.ok());
        EXPECT_TRUE(obj.value()->used);
        EXPECT_FALSE(obj.value()->has_dynamic);
        EXPECT_EQ(obj.value()->symtab, 0u);
        // Nothing is mapped: a relocation attempt would fail.
        const auto applied = dynlink::relocate(aspace, *obj.value());
        ASSERT_TRUE(applied.ok());
        EXPECT_EQ(applied.value(), 0u);
    }
    // Both objects are still registered here, so the pass over the whole table must skip over them
    // without an error too.
    const auto total = dynlink::relocateAll(aspace);
    ASSERT_TRUE(total.ok());
    EXPECT_EQ(total.value(), 0u);
}

TEST_F(DynlinkLinkTest, RelocationFailuresAndLimits) {
    // The two lengths sit on either side of the limit for a relocation's symbol name: 255 bytes
    // resolves, while 256 gives BadSymbolTable even though the symbol is defined.
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    // The cases use slot 1 because the loop reserves slot 0 for an entry of its own. With one
    // symbol the table has indexes 0 and 1, so index 2 is the first past its end.
    struct Case {
        const char* what;
        Contents library;
        std::optional<Error> want; // absent: success with `applied` entries
        uint64_t applied = 0;
    } cases[] = {
        {"undefined symbol",
         {{{"missing", 0, false}}, {{slot(1), R_GLOB_DAT, 1}}},
         Error::UndefinedSymbol},
        {"undefined weak is no different",
         {{{"weak", 0, false}}, {}, {{slot(1), R_JUMP_SLOT, 1}}},
         Error::UndefinedSymbol},
        {"symbol index 0", {{}, {{slot(1), R_64, 0}}}, Error::BadSymbolTable},
        {"symbol index past the table",
         {{{"f", 0x10}}, {{slot(1), R_64, 2}}},
         Error::BadSymbolTable},
        {"PC32 even though the symbol resolves",
         {{{"f", 0x10}}, {{slot(1), R_PC32, 1}}},
         Error::UnsupportedRelocation},
        {"COPY", {{{"f", 0x10}}, {{slot(1), R_COPY, 1}}}, Error::UnsupportedRelocation},
        {"type above RELATIVE", {{}, {{slot(1), 9, 0}}}, Error::UnsupportedRelocation},
        {"entry size 16", {{}, {{slot(1), R_RELATIVE}}, {}, {{9, 16}}}, Error::BadDynamic},
        {"table not mapped", {{}, {}, {}, {{7, 0x100000}, {8, 24}}}, Error::BadDynamic},
        {"target base + 4", {{}, {{4, R_RELATIVE}}}, Error::MapFailed},
        {"target not 8-aligned", {{}, {{slot(1) + 4, R_RELATIVE}}}, Error::MapFailed},
        {"target unmapped", {{}, {{0x100000, R_RELATIVE}}}, Error::MapFailed},
        {"DT_RELASZ of 30 is one entry",
         {{}, {{slot(1), R_RELATIVE}}, {}, {{8, 30}}},
         std::nullopt,
         1},
        {"255-byte name resolves", {{{name255, 0x10}}, {{slot(1), R_64, 1}}}, std::nullopt, 1},
        {"256-byte name is unreadable",
         {{{name256, 0x10}}, {{slot(1), R_64, 1}}},
         Error::BadSymbolTable},
    };
    // Not const, because each case's library is changed before it is built.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        dynlink::reset();
        // A new space for each case, so that no page mapped for an earlier library at LIB_BASE can
        // affect the result.
        const vmm::AddressSpace space{mmtest::zeroedFrame()};
        // A RELATIVE entry first shows that writes before a failure stay.
        c.library.relas.insert(c.library.relas.begin(), Reloc{slot(0), R_RELATIVE, 0, 0x77});
        // Tag 8 is DT_RELASZ, in bytes, and an entry takes 24. The case's 30 becomes 54, which
        // holds two whole entries with 6 bytes left over. The unmapped table's pair starts with
        // tag 7, so its size stays 24.
        if (!c.library.extra.empty() && c.library.extra[0].first == 8)
            c.library.extra[0].second += 24; // the inserted entry comes on top
        files.push_back(buildObject(c.library));
        ASSERT_TRUE(elf64::loadShared(space, LIB_BASE, text(files.back())).ok());
        ASSERT_TRUE(dynlink::registerObject(space, LIB_BASE, text(files.back()), "lib").ok());

        const auto got = dynlink::relocateAll(space);
        if (c.want) {
            ASSERT_FALSE(got.ok());
            // Compares the addresses of the names, not their text; a mismatch then prints readable
            // names.
            EXPECT_EQ(errorName(got.error()).ptr, errorName(*c.want).ptr);
        } else {
            ASSERT_TRUE(got.ok()) << errorName(got.error()).ptr;
            // One more than the case states, for the inserted RELATIVE entry.
            EXPECT_EQ(got.value(), c.applied + 1);
            uint64_t v = 0;
            ASSERT_TRUE(dynlink::readUser(space, LIB_BASE + slot(1), &v, 8));
            // The data page starts zeroed and a successful case writes at least LIB_BASE here, so
            // any nonzero value proves the write.
            EXPECT_NE(v, 0u);
        }
        uint64_t first = 0;
        ASSERT_TRUE(dynlink::readUser(space, LIB_BASE + slot(0), &first, 8));
        // A bad table is refused before its first entry is applied, so slot 0 is still zero. The
        // other failures come at the second entry, when slot 0 already holds 0x1000077. An absent
        // want compares unequal to BadDynamic.
        const bool table_refused = c.want == Error::BadDynamic;
        EXPECT_EQ(first, table_refused ? 0 : LIB_BASE + 0x77);
    }
}

TEST_F(DynlinkLinkTest, TheTableHoldsTwentyFourObjectsPerSpawnAndShortNames) {
    // Other address spaces' objects share the table but are never counted,
    // found, searched or relocated for this one.
    const vmm::AddressSpace other{mmtest::zeroedFrame()};
    // Its relocation target is unmapped, so relocating this object by mistake would give
    // MapFailed, and using its "f" for the program would give success. Only UndefinedSymbol below
    // shows that neither happened.
    ASSERT_NE(add({{{"f", 0x10}}, {{0x100000, R_RELATIVE}}}, LIB_BASE, "libother.so", other),
              nullptr);
    ASSERT_NE(add({{{"f", 0, false}}, {{slot(0), R_GLOB_DAT, 1}}}, PROG_BASE, "prog"), nullptr);
    EXPECT_EQ(dynlink::count(aspace), 1u);
    EXPECT_EQ(dynlink::count(other), 1u);
    EXPECT_EQ(dynlink::findByName(aspace, "libother.so"), nullptr);
    EXPECT_EQ(dynlink::resolve(other, "f"), LIB_BASE + 0x10);
    EXPECT_EQ(dynlink::resolve(aspace, "f"), std::nullopt);
    const auto unresolved = dynlink::relocateAll(aspace);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error(), Error::UndefinedSymbol)
        << "the other space's definition was used, or its bad entry relocated";

    // A 40-byte name keeps 31 bytes and is never found again by itself.
    const std::string long_name = "libaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.so";
    ASSERT_EQ(long_name.size(), 40u);
    const Text long_text(long_name.data(), long_name.size());
    // An empty image is enough to take a slot, so names and limits can be tested without building
    // a file.
    const auto stored = dynlink::registerObject(aspace, LIB2_BASE, Text(), long_text);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value()->name_len, 31u);
    EXPECT_TRUE(stored.value()->nameSlice() == Text(long_name.data(), 31));
    // The search compares the full 40 bytes with the 31 stored, so cutting the name at
    // registration makes this lookup miss.
    EXPECT_EQ(dynlink::findByName(aspace, long_text), nullptr);
    ASSERT_NE(dynlink::findByName(aspace, "prog"), nullptr);
    EXPECT_EQ(dynlink::findByName(aspace, "prog")->base, PROG_BASE);

    // 3 slots used; 21 more fit, then the table is full for every space.
    dynlink::Object* first_filler = nullptr;
    for (int i = 0; i < 21; ++i) {
        const auto filler = dynlink::registerObject(aspace, 0, Text(), "filler");
        ASSERT_TRUE(filler.ok()) << i;
        if (first_filler == nullptr)
            first_filler = filler.value();
    }
    // The program, the long-named entry and 21 fillers make 23; the other space's library takes
    // the 24th slot.
    EXPECT_EQ(dynlink::count(aspace), 23u);
    for (const vmm::AddressSpace space : {aspace, other}) {
        const auto full = dynlink::registerObject(space, 0, Text(), "one too many");
        ASSERT_FALSE(full.ok());
        EXPECT_EQ(full.error(), Error::TooManyObjects);
    }
    EXPECT_EQ(dynlink::findByName(aspace, "filler"), first_filler) << "the first in index order";

    // A new spawn starts from an empty table.
    dynlink::reset();
    EXPECT_EQ(dynlink::count(aspace), 0u);
    EXPECT_EQ(dynlink::count(other), 0u);
    EXPECT_EQ(dynlink::findByName(aspace, "prog"), nullptr);
    // The table was full before the reset, so whichever slot this takes was used before; it must
    // show neither the old base nor the old dynamic data.
    const auto again = dynlink::registerObject(aspace, 0, Text(), "prog");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value()->has_dynamic);
    EXPECT_EQ(again.value()->base, 0u);
}

TEST_F(DynlinkLinkTest, ATargetWhoseSumWrapsPastTheTopIsRefused) {
    // The library's r_offset is chosen so that base + r_offset, wrapped at
    // 2^64, would be the program's first slot, a mapped page of the space:
    // the relocation must fail, and the program's page stay as it was.
    const uint64_t wrapped_offset = PROG_BASE + slot(0) - LIB_BASE; // 2^64 - LIB_BASE + ...
    // The offset is 0xFFFFFFFFFF401000; adding LIB_BASE passes 2^64 and leaves 0x401000, the
    // program's slot 0. Any offset above ~0 - LIB_BASE wraps in this way.
    ASSERT_GT(wrapped_offset, ~0ull - LIB_BASE) << "the sum must wrap";
    for (const uint32_t type : {R_RELATIVE, R_64}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        dynlink::reset();
        // The program must really be mapped, or the relocation would fail merely because its
        // target is absent. It has no relocations itself, so its slot 0 stays zero unless the
        // library writes there.
        ASSERT_NE(add(Contents{}, PROG_BASE, "prog"), nullptr);
        const Contents lib{{{"here", 0x10}}, {{wrapped_offset, type, 1, 0x1234}}};
        ASSERT_NE(add(lib, LIB_BASE, "lib"), nullptr);
        const auto applied = dynlink::relocateAll(aspace);
        ASSERT_FALSE(applied.ok());
        EXPECT_EQ(applied.error(), Error::MapFailed);
        EXPECT_EQ(at(PROG_BASE + slot(0)), 0u) << "written through the wrapped address";
    }
}

TEST_F(DynlinkLinkTest, ATargetAtTheUserHalfsEndIsRefusedInASpaceSharingTheKernelHalf) {
    // As in every real space, the kernel half is shared: a relocation aimed
    // at the end of the user half (2^47, or its first canonical address
    // above, where the direct map begins) must not land in the kernel's
    // page, physical 0 on the machine.
    const uint64_t kernel_page = mmtest::zeroedFrame();
    ASSERT_NE(mmtest::bootKernelHalf(kernel_page), 0u);
    const auto space = vmm::createAddressSpace();
    ASSERT_TRUE(space);
    // Without this mapping the refusals below would prove nothing, since a write to the kernel
    // half would fail anyway.
    ASSERT_TRUE(paging::lookup(space->pml4_phys, mmtest::KERNEL_HALF).mapped);
    // Targets at the boundary, just past it, at the start of the kernel half, and in the last user
    // word, where this space has nothing mapped.
    const uint64_t targets[] = {uaccess::USER_MAX, uaccess::USER_MAX + 8, mmtest::KERNEL_HALF,
                                uaccess::USER_MAX - 8};
    for (const uint64_t target : targets) {
        for (const uint32_t type : {R_RELATIVE, R_64}) {
            SCOPED_TRACE(testing::Message() << std::hex << target << " type " << type);
            dynlink::reset();
            // Each target lies above LIB_BASE, so base plus offset gives it back without wrapping;
            // the refusal must come from the address itself, unlike in the test before.
            const Contents c{{{"here", 0x10}}, {{target - LIB_BASE, type, 1, 0x1234}}};
            ASSERT_NE(add(c, LIB_BASE, "lib", *space), nullptr);
            const auto applied = dynlink::relocateAll(*space);
            ASSERT_FALSE(applied.ok());
            EXPECT_EQ(applied.error(), Error::MapFailed);
            // Scans the whole frame through the direct map, since a stray write could land at a
            // different offset for each target.
            for (uint64_t i = 0; i < PAGE; ++i)
                ASSERT_EQ(hhdm::at<uint8_t>(kernel_page)[i], 0) << i;
        }
    }
}

} // namespace
