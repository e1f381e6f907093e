// The symbol index against the linear search it stands in for: for every
// name asked, resolveIndexed must give what resolve gives, whatever the
// objects hold; and relocation must come out the same with or without it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/orik/kelt/elf/dynlink.hpp"
#include "kernel/orik/kelt/elf/elf64_load.hpp"
#include "tests/support/object_builder.hpp"
#include "tests/support/sim_memory.hpp"

namespace {

using mmtest::PAGE;
using objects::Contents;
using objects::Reloc;
using objects::Symbol;

constexpr uint32_t R_64 = 1, R_GLOB_DAT = 6, R_JUMP_SLOT = 7, R_RELATIVE = 8;
constexpr uint64_t BASE = 0x1000000;
constexpr uint64_t SPACING = 0x1000000;

Text text(const std::string& s) { return Text(s.data(), s.size()); }

// Two pairs of different names with the same symbolHash (found once by a
// birthday search over "sym_0", "sym_1", ...; the tests check that they do
// collide).
std::vector<std::pair<std::string, std::string>> collidingPairs() {
    return {{"sym_3386470", "sym_10000044"}, {"sym_3386472", "sym_10000064"}};
}

// Two names longer than the index's 16-byte head, of one length, sharing
// the head and the symbolHash (found the same way).
std::pair<std::string, std::string> longCollidingPair() {
    return {"a_name_longer_than_its_head_1786282", "a_name_longer_than_its_head_3020160"};
}

class DynlinkIndexTest : public ::testing::Test {
  protected:
    mmtest::SimMemory mem{0x100000, 16 * mmtest::MIB};
    vmm::AddressSpace aspace{};
    std::vector<std::vector<uint8_t>> files; // images outlive their registration
    std::vector<objects::Built> built;
    size_t next = 0;

    void SetUp() override { fresh(); }
    void TearDown() override { dynlink::useSymbolSearch(dynlink::SymbolSearch::indexed); }

    void fresh() {
        mmtest::freeFrames(0x100000, 16 * mmtest::MIB - 0x100000);
        aspace.pml4_phys = mmtest::zeroedFrame();
        dynlink::reset();
        files.clear();
        built.clear();
        next = 0;
    }

    static bootfacts::MemoryRegion region(uint64_t base, uint64_t len) {
        return mmtest::region(base, len);
    }

    // Where the first object is placed (the others follow at SPACING).
    uint64_t first_base = BASE;

    uint64_t baseOf(size_t k) const { return k == 0 ? first_base : BASE + SPACING * k; }

    // Loads and registers the next object; `patch` may change the file first.
    size_t add(const Contents& contents,
               const std::function<void(objects::Built&)>& patch = nullptr,
               uint64_t data_pages = 1) {
        built.push_back(objects::build(contents, data_pages));
        if (patch)
            patch(built.back());
        files.push_back(built.back().bytes);
        const uint64_t base = baseOf(next);
        const Text image(reinterpret_cast<const char*>(files.back().data()), files.back().size());
        EXPECT_TRUE(elf64::loadShared(aspace, base, image).ok());
        EXPECT_TRUE(dynlink::registerObject(aspace, base, image, "obj").ok());
        return next++;
    }

    // Makes the built file's section header claim `symbols` symbols, the
    // file grown to hold them (zero records past the built ones), with
    // `data_pages` zeroed pages after it.
    static void growSymbolTable(objects::Built& b, uint64_t symbols, uint64_t data_pages = 1) {
        const uint64_t shoff = elf64::readU64(
            Text(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()), elf::E_SHOFF);
        elf_builder::put(b.bytes, shoff + 64 + 32, 24 * symbols, 8);
        b.bytes.resize(b.symtab + 24 * symbols);
        b.data = (b.bytes.size() + PAGE - 1) / PAGE * PAGE;
        elf_builder::put(b.bytes, 64 + 32, b.bytes.size(), 8);             // p_filesz
        elf_builder::put(b.bytes, 64 + 40, b.data + data_pages * PAGE, 8); // p_memsz
    }

    // Unmaps the page of object k that holds file offset `off`.
    void unmap(size_t k, uint64_t off) {
        mmtest::entryAt(aspace.pml4_phys, (baseOf(k) + off) & ~(PAGE - 1), 1) = 0;
    }

    // Every name asked about: each symbol's name, and some near misses.
    std::set<std::string> questions(const std::vector<std::string>& extra = {}) {
        std::set<std::string> names(extra.begin(), extra.end());
        for (const objects::Built& b : built)
            for (uint64_t off : b.name_off) {
                const std::string name(reinterpret_cast<const char*>(&b.bytes[b.strtab + off]));
                names.insert(name);
                names.insert(name + "_");
                if (!name.empty())
                    names.insert(name.substr(0, name.size() - 1));
            }
        names.insert("");
        names.insert("absent");
        return names;
    }

    // The index answers every question as resolve does.
    void expectSameAnswers(const std::set<std::string>& names) {
        for (const std::string& name : names)
            ASSERT_EQ(dynlink::resolveIndexed(aspace, text(name)),
                      dynlink::resolve(aspace, text(name)))
                << "'" << name.substr(0, 40) << "' (" << name.size() << " bytes)";
    }
};

TEST_F(DynlinkIndexTest, FirstDefinitionsWinAcrossDuplicatesUndefinedAndCollidingNames) {
    const auto pairs = collidingPairs();
    for (const auto& [a, b] : pairs)
        ASSERT_EQ(dynlink::symbolHash(text(a)), dynlink::symbolHash(text(b))) << a << " " << b;
    add({{{"dup", 0x10},
          {"lib_only", 0, false},
          {"twice", 0x20},
          {"twice", 0x30},
          {"", 0x38},
          {pairs[0].second, 0x40}}});
    add({{{"dup", 0x50}, {"lib_only", 0x60}, {"nowhere", 0, false}, {pairs[1].first, 0x70}}});
    add({{{"dup", 0, false},
          {pairs[0].first, 0x80},
          {pairs[0].second, 0x90},
          {pairs[1].second, 0xA0},
          {pairs[1].first, 0xB0}}});

    const dynlink::IndexState state = dynlink::buildIndex(aspace);
    ASSERT_TRUE(state.built);
    EXPECT_TRUE(state.complete);
    EXPECT_FALSE(state.stale);
    EXPECT_EQ(state.names, 8u);
    struct Case {
        std::string name;
        std::optional<uint64_t> want;
    } cases[] = {
        {"dup", baseOf(0) + 0x10},
        {"twice", baseOf(0) + 0x20},
        {"", baseOf(0) + 0x38},
        {"lib_only", baseOf(1) + 0x60},
        {"nowhere", std::nullopt},
        {pairs[0].second, baseOf(0) + 0x40},
        {pairs[0].first, baseOf(2) + 0x80},
        {pairs[1].first, baseOf(1) + 0x70},
        {pairs[1].second, baseOf(2) + 0xA0},
        {"du", std::nullopt},
        {"dupe", std::nullopt},
        {std::string("dup\0", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dynlink::resolveIndexed(aspace, text(c.name)), c.want) << c.name;
        EXPECT_EQ(dynlink::resolve(aspace, text(c.name)), c.want) << c.name;
    }
    expectSameAnswers(questions());

    // Another space's objects are no part of it.
    const vmm::AddressSpace other{mmtest::zeroedFrame()};
    EXPECT_EQ(dynlink::resolveIndexed(other, "dup"), std::nullopt);
    // Registering drops it: a new object could change answers.
    add({{{"late", 0x10}}});
    EXPECT_FALSE(dynlink::indexState().built);
    EXPECT_EQ(dynlink::resolveIndexed(aspace, "late"), baseOf(3) + 0x10);
}

TEST_F(DynlinkIndexTest, UnreadableSymbolsAndNamesCountAsTheLinearSearchCountsThem) {
    const std::string name255(255, 'a');
    const std::string name256(256, 'b');
    const std::string name300(300, 'c');
    // A long first name pushes "straddle" across the page boundary at 0x1000.
    Contents first{{{std::string(0x1000 - 8 - 176 - 2, 'p'), 0x10},
                    {"straddle", 0x20},
                    {name255, 0x30},
                    {name256, 0x40},
                    {name300, 0x48},
                    {"bad_offset", 0x50},
                    {"zero_offset", 0x58},
                    {"after_bad", 0x60}}};
    add(first, [](objects::Built& b) {
        elf_builder::put(b.bytes, b.symAt(5), 0x7fffffff, 4); // past DT_STRSZ
        elf_builder::put(b.bytes, b.symAt(6), 0, 4);          // offset 0
    });
    ASSERT_EQ((baseOf(0) + built[0].strtab + built[0].name_off[1]) / PAGE,
              (baseOf(0) + 0x1000 - 8) / PAGE)
        << "straddle starts 8 bytes before the page ends";
    // The second object gives up where a page of its symbol table is
    // unmapped; "hidden", mapped again after it, is found in the third.
    Contents second;
    for (int i = 0; i < 400; ++i)
        second.symbols.push_back({"s" + std::to_string(i), 0x100u + i});
    second.symbols.push_back({"hidden", 0x900});
    second.symbols.push_back({"after_bad", 0x910});
    add(second);
    add({{{"hidden", 0x10}, {"bad_offset", 0x20}, {"zero_offset", 0x30}, {"straddle", 0x40}}});
    unmap(1, built[1].symAt(190));
    ASSERT_GT(built[1].symAt(400) / PAGE, built[1].symAt(190) / PAGE) << "hidden's page is mapped";
    // In the fourth object the names' second page is unmapped (its symbols
    // come after the names, from the fourth page on).
    Contents fourth;
    for (int i = 0; i < 600; ++i)
        fourth.symbols.push_back({"fourth_symbol_name_" + std::to_string(i), 0x10u + i});
    add(fourth);
    ASSERT_GE(built[3].symtab, 3 * PAGE);
    unmap(3, PAGE);

    const dynlink::IndexState state = dynlink::buildIndex(aspace);
    ASSERT_TRUE(state.complete);
    const struct {
        std::string name;
        std::optional<uint64_t> want;
    } cases[] = {
        {"straddle", baseOf(0) + 0x20},
        {name255, baseOf(0) + 0x30},
        {name256, baseOf(0) + 0x40}, // too long to index: resolve finds it
        {name300, baseOf(0) + 0x48},
        {"bad_offset", baseOf(2) + 0x20},
        {"zero_offset", baseOf(2) + 0x30},
        {"after_bad", baseOf(0) + 0x60},
        {"s0", baseOf(1) + 0x100},
        {"hidden", baseOf(2) + 0x10},
        {"s20", baseOf(1) + 0x100 + 20},
        {"s399", std::nullopt},
        {"fourth_symbol_name_0", baseOf(3) + 0x10},
        {"fourth_symbol_name_300", std::nullopt},
        {"fourth_symbol_name_599", baseOf(3) + 0x10 + 599},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dynlink::resolve(aspace, text(c.name)), c.want) << c.name.substr(0, 20);
        EXPECT_EQ(dynlink::resolveIndexed(aspace, text(c.name)), c.want) << c.name.substr(0, 20);
    }
    expectSameAnswers(questions({name256.substr(0, 255), name300 + "c"}));
}

TEST_F(DynlinkIndexTest, AFullIndexLeavesTheRestToTheLinearSearch) {
    // More distinct names than the table takes, some defined again later:
    // object k defines n(k·S) .. n(k·S + S + 99), so 3·S + 100 names in all.
    constexpr int S = static_cast<int>(dynlink::INDEX_MAX_NAMES / 3);
    constexpr int MAX = static_cast<int>(dynlink::INDEX_MAX_NAMES);
    static_assert(3 * S + 100 > MAX && 2 * S + 100 < MAX);
    for (int k = 0; k < 3; ++k) {
        Contents c;
        for (int i = 0; i < S + 100; ++i)
            c.symbols.push_back({"n" + std::to_string(k * S + i), 0x10u * (i + 1)});
        add(c);
    }
    dynlink::IndexState state = dynlink::buildIndex(aspace);
    EXPECT_FALSE(state.complete);
    EXPECT_EQ(state.names, dynlink::INDEX_MAX_NAMES);
    // The table took n0..n(2·S + 99), then n(2·S + 100)..n(MAX - 1) of the
    // third object.
    for (const int n : {0, S - 1, S, S + 99, S + 100, 2 * S + 50, 2 * S + 99, 2 * S + 100, MAX - 1,
                        MAX, 3 * S + 99, 3 * S + 100})
        EXPECT_EQ(dynlink::resolveIndexed(aspace, text("n" + std::to_string(n))),
                  dynlink::resolve(aspace, text("n" + std::to_string(n))))
            << n;
    EXPECT_EQ(dynlink::resolveIndexed(aspace, text("n" + std::to_string(S + 50))),
              baseOf(0) + 0x10 * (S + 51));
    EXPECT_EQ(dynlink::resolveIndexed(aspace, text("n" + std::to_string(MAX + 8))),
              baseOf(2) + 0x10 * (MAX + 8 - 2 * S + 1));
    EXPECT_EQ(dynlink::resolveIndexed(aspace, text("n" + std::to_string(3 * S + 100))),
              std::nullopt);

    // More pages read than the guard holds: two objects of 65536 symbols,
    // nearly all without names, span 768 pages of symbol table.
    fresh();
    for (int k = 0; k < 2; ++k)
        add({{{"first" + std::to_string(k), 0x10}}},
            [](objects::Built& b) { growSymbolTable(b, 65536); });
    state = dynlink::buildIndex(aspace);
    EXPECT_FALSE(state.complete);
    EXPECT_FALSE(state.tables_guarded);
    EXPECT_EQ(state.frames, dynlink::INDEX_MAX_FRAMES);
    EXPECT_EQ(dynlink::resolveIndexed(aspace, "first0"), baseOf(0) + 0x10);
    EXPECT_EQ(dynlink::resolveIndexed(aspace, "first1"), baseOf(1) + 0x10);
    EXPECT_EQ(dynlink::resolveIndexed(aspace, "other"), std::nullopt);
}

// The index keeps a name's first 16 bytes beside it and compares the rest
// only when those agree: names just shorter and longer than that, sharing
// them, and two long names with the same hash, head and length.
TEST_F(DynlinkIndexTest, NamesAroundTheHeadsLengthAreToldApart) {
    const std::string head = "abcdefghijklmnop";
    const auto [same_hash_a, same_hash_b] = longCollidingPair();
    ASSERT_EQ(dynlink::symbolHash(text(same_hash_a)), dynlink::symbolHash(text(same_hash_b)));
    ASSERT_EQ(same_hash_a.size(), same_hash_b.size());
    add({{{head.substr(0, 15), 0x10},
          {head + "q", 0x20},
          {head.substr(0, 8), 0x30},
          {same_hash_b, 0x40}}});
    add({{{head, 0x50},
          {head + "r", 0x60},
          {head.substr(0, 9), 0x70},
          {same_hash_a, 0x80},
          {head + "q", 0x90}}});
    ASSERT_TRUE(dynlink::buildIndex(aspace).complete);
    struct Case {
        std::string name;
        std::optional<uint64_t> want;
    } cases[] = {
        {head.substr(0, 15), baseOf(0) + 0x10},
        {head, baseOf(1) + 0x50},
        {head + "q", baseOf(0) + 0x20},
        {head + "r", baseOf(1) + 0x60},
        {head + "s", std::nullopt},
        {head.substr(0, 8), baseOf(0) + 0x30},
        {head.substr(0, 9), baseOf(1) + 0x70},
        {head.substr(0, 14), std::nullopt},
        {same_hash_a, baseOf(1) + 0x80},
        {same_hash_b, baseOf(0) + 0x40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dynlink::resolveIndexed(aspace, text(c.name)), c.want) << c.name;
        EXPECT_EQ(dynlink::resolve(aspace, text(c.name)), c.want) << c.name;
    }
    expectSameAnswers(questions());
}

// Random symbol tables from a small pool of names (so duplicates and
// undefined twins abound), some with broken name offsets and unmapped
// pages: the index must always agree with resolve.
TEST_F(DynlinkIndexTest, RandomTablesGiveTheSameAnswers) {
    std::mt19937 rng(20261215);
    std::vector<std::string> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back("f" + std::to_string(i));
    for (const auto& [a, b] : collidingPairs()) {
        pool.push_back(a);
        pool.push_back(b);
    }
    pool.push_back(std::string(255, 'L'));
    pool.push_back(std::string(256, 'L'));
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        fresh();
        const int count = 1 + rng() % 5;
        for (int k = 0; k < count; ++k) {
            Contents c;
            const int symbols = rng() % 150;
            for (int i = 0; i < symbols; ++i)
                c.symbols.push_back(
                    {pool[rng() % pool.size()], 0x10u * (rng() % 4096), rng() % 4 != 0});
            const uint32_t breakage = rng();
            add(c, [&](objects::Built& b) {
                for (int i = 0; i < symbols; ++i)
                    if ((breakage >> (i % 32) & 7) == 0)
                        elf_builder::put(b.bytes, b.symAt(i), rng() % 2 ? 0 : rng(), 4);
            });
            const objects::Built& b = built.back();
            if (rng() % 4 == 0)
                unmap(k, (rng() % ((b.data + PAGE) / PAGE)) * PAGE);
        }
        const dynlink::IndexState state = dynlink::buildIndex(aspace);
        ASSERT_TRUE(state.complete);
        std::set<std::string> names(pool.begin(), pool.end());
        names.insert("f");
        names.insert("f400");
        expectSameAnswers(names);
    }
}

TEST_F(DynlinkIndexTest, RelocationComesOutTheSameWithAndWithoutTheIndex) {
    const auto pairs = collidingPairs();
    struct Scenario {
        const char* what;
        std::vector<Contents> objects;
        bool stale = false;
        // The object with the renaming relocations and the one defining both
        // names, when there are such.
        int renamer = -1;
        int definer = -1;
        // An object whose symbol table is made to claim 65536 symbols.
        int grown = -1;
        // The first object placed at address 0, its string table then in the
        // first page.
        bool at_zero = false;
    };
    std::vector<Scenario> scenarios;
    uint64_t rename_slots = 0; // where the renaming scenario's two slots lie
    {
        Contents prog{{{"dup", 0x10}, {"in_lib", 0, false}, {pairs[0].first, 0, false}}};
        Contents lib{
            {{"in_lib", 0x20}, {"dup", 0x30}, {pairs[0].second, 0x40}, {pairs[0].first, 0x50}}};
        for (uint32_t i = 0; i < 3; ++i)
            prog.relas.push_back({0x2000u + 8 * i, R_GLOB_DAT, 1 + i, 8});
        prog.jmprels.push_back({0x2020, R_JUMP_SLOT, 2});
        lib.relas.push_back({0x2000, R_64, 2, -4});
        scenarios.push_back({"ordinary", {prog, lib}});
        scenarios.push_back({.what = "the program's names in the first page",
                             .objects = {prog, lib},
                             .at_zero = true});
        Contents undefined = prog;
        undefined.symbols.push_back({"missing", 0, false});
        undefined.relas.push_back({0x2040, R_64, 4});
        scenarios.push_back({"an undefined symbol ends it", {undefined, lib}});
    }
    {
        // The program's second relocation (RELATIVE: its base plus the
        // addend) rewrites the first 8 bytes of the library's record of
        // "late": same name offset, section index 1, so the third finds
        // "late" defined. The index read that record before; it must step
        // aside.
        Contents prog{{{"early", 0x10}, {"late", 0, false}}};
        Contents lib{{{"late", 0, false}, {"early", 0x20}}};
        const objects::Built lib_file = objects::build(lib, 2);
        const uint64_t record = baseOf(1) + lib_file.symAt(0);
        const uint64_t defined = lib_file.name_off[0] | 0x12ull << 32 | 1ull << 48;
        prog.relas.push_back({0x2000, R_GLOB_DAT, 1});
        prog.relas.push_back(
            {record - baseOf(0), R_RELATIVE, 0, static_cast<int64_t>(defined - baseOf(0))});
        prog.relas.push_back({0x2008, R_GLOB_DAT, 2});
        scenarios.push_back(
            {.what = "a relocation rewrites a symbol", .objects = {prog, lib}, .stale = true});
    }
    {
        // Two relocations against the same symbol, and between them one
        // (RELATIVE) that changes the first byte of that symbol's name in the
        // referring object's string table, in a page that holds no defined
        // name: the second must look the new name up, not reuse the first
        // answer. Long filler names: the string table (first in the file)
        // fills pages of its own before the symbol table.
        const auto renaming = [&](size_t k) {
            constexpr uint32_t FILLERS = 200;
            Contents c{{{"pick_me", 0, false}}};
            for (uint32_t i = 0; i < FILLERS; ++i)
                c.symbols.push_back({std::string(40, 'f') + std::to_string(i), 0, false});
            for (int i = 0; i < 3; ++i)
                c.relas.push_back({0, R_GLOB_DAT, 1});
            const objects::Built file = objects::build(c, 2);
            const uint64_t name = file.strtab + file.name_off[0];
            const uint64_t word_at = name & ~uint64_t{7};
            EXPECT_LT(word_at / PAGE, file.symtab / PAGE);
            uint64_t word = 0;
            std::memcpy(&word, file.bytes.data() + word_at, 8);
            word ^= uint64_t{'p' ^ 'k'} << (8 * (name - word_at)); // "kick_me"
            rename_slots = file.data;
            c.relas[0] = {file.data, R_GLOB_DAT, 1};
            c.relas[1] = {word_at, R_RELATIVE, 0, static_cast<int64_t>(word - baseOf(k))};
            c.relas[2] = {file.data + 8, R_GLOB_DAT, 1};
            return c;
        };
        const Contents definer{{{"pick_me", 0x20}, {"kick_me", 0x30}}};
        scenarios.push_back({.what = "a relocation renames the symbol it repeats",
                             .objects = {renaming(0), definer},
                             .renamer = 0,
                             .definer = 1});
        // The same in a library after one whose symbol table spans more pages
        // than the guard holds: the index then ends before it, its pages go
        // unguarded, and no answer may be kept from one relocation to the
        // next.
        scenarios.push_back({.what = "the same after tables too large to guard",
                             .objects = {definer, Contents{{{"other", 0x10}}}, renaming(2)},
                             .renamer = 2,
                             .definer = 0,
                             .grown = 1});
    }
    {
        // Names just shorter and longer than the index's 16-byte head, two
        // of them sharing it and the hash, each asked for twice in a row.
        const std::string head = "abcdefghijklmnop";
        const auto [a, b] = longCollidingPair();
        const std::vector<std::string> names = {head.substr(0, 15), head, head + "q", a, b,
                                                head.substr(0, 8),  ""};
        Contents prog;
        Contents lib;
        for (uint32_t i = 0; i < names.size(); ++i) {
            prog.symbols.push_back({names[i], 0, false});
            lib.symbols.push_back({names[names.size() - 1 - i], 0x10u * (i + 1)});
            for (uint32_t twice = 0; twice < 2; ++twice)
                prog.relas.push_back({0x2000u + 16 * i + 8 * twice, R_GLOB_DAT, 1 + i});
        }
        lib.symbols.push_back({head + "r", 0x100});
        scenarios.push_back({"names around the head's length", {prog, lib}});
    }

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        std::vector<Result<size_t>> results;
        std::vector<std::vector<uint8_t>> memory;
        first_base = s.at_zero ? 0 : BASE;
        for (bool indexed : {false, true}) {
            fresh();
            dynlink::useSymbolSearch(indexed ? dynlink::SymbolSearch::indexed
                                             : dynlink::SymbolSearch::plain);
            for (size_t k = 0; k < s.objects.size(); ++k)
                add(
                    s.objects[k],
                    [&](objects::Built& b) {
                        if (static_cast<int>(k) == s.grown)
                            growSymbolTable(b, 65536, 2);
                    },
                    2);
            results.push_back(dynlink::relocateAll(aspace));
            std::vector<uint8_t> bytes;
            for (size_t k = 0; k < built.size(); ++k) {
                std::vector<uint8_t> image(built[k].data + 2 * PAGE);
                ASSERT_TRUE(dynlink::readUser(aspace, baseOf(k), image.data(), image.size()));
                bytes.insert(bytes.end(), image.begin(), image.end());
            }
            memory.push_back(bytes);
        }
        ASSERT_EQ(results[0].ok(), results[1].ok());
        if (results[0].ok())
            EXPECT_EQ(results[0].value(), results[1].value());
        else
            EXPECT_EQ(results[0].error(), results[1].error());
        EXPECT_TRUE(memory[0] == memory[1]) << "the bytes written differ";
        if (s.renamer >= 0) {
            uint64_t slots[2] = {};
            ASSERT_TRUE(dynlink::readUser(aspace, baseOf(s.renamer) + rename_slots, slots, 16));
            EXPECT_EQ(slots[0], baseOf(s.definer) + 0x20);
            EXPECT_EQ(slots[1], baseOf(s.definer) + 0x30)
                << "the renamed symbol kept its old answer";
        }
        if (s.stale) {
            ASSERT_TRUE(results[1].ok()) << errorName(results[1].error()).ptr;
            uint64_t late = 0;
            ASSERT_TRUE(dynlink::readUser(aspace, baseOf(0) + 0x2008, &late, 8));
            EXPECT_EQ(late, baseOf(1)) << "\"late\" found defined (value 0) after the rewrite";
        }
    }
}

} // namespace
