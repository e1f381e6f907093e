#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "kernel/orik/bsd/compat/kern_env.hpp"
#include "kernel/orik/bsd/compat/modmeta.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using modmeta::countIn;
using modmeta::MDT_DEPEND;
using modmeta::MDT_MODULE;
using modmeta::ModMetadata;
using modmeta::Sets;
using modmeta::Sysinit;

constexpr int32_t MDT_VERSION = 3;

class ModmetaTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }

    static std::string reportOf(const Sets& sets) {
        fake::reset();
        modmeta::report(sets);
        return fake::hw().serial();
    }
};

// A module-metadata set as FreeBSD's set macros lay it out: one pointer per
// record, in set order; no start-up routines.
struct ModuleSet {
    std::vector<ModMetadata> records;
    std::vector<const ModMetadata*> entries;

    explicit ModuleSet(std::vector<ModMetadata> r) : records(std::move(r)) {
        for (const ModMetadata& md : records)
            entries.push_back(&md);
    }

    Sets sets() const {
        static const Sysinit* const none[1] = {};
        return {none, none, entries.data(), entries.data() + entries.size()};
    }
};

TEST_F(ModmetaTest, CountsWholePointersBetweenTheBrackets) {
    alignas(8) static const char bytes[128] = {};
    struct Case {
        uint64_t start, stop, entries;
    };
    const Case cases[] = {
        {0, 0, 0},    // empty set: both brackets at one address
        {64, 0, 0},   // stop below start
        {0, 7, 0},    // less than one pointer
        {0, 8, 1},    // one entry, whatever its record's size
        {0, 24, 3},   // three entries, not one 24-byte record
        {0, 39, 4},   // a partial pointer at the end is not counted
        {0, 128, 16}, // 16 entries, not 4 start-up records or 5 module records
        {8, 32, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countIn<Sysinit>(bytes + c.start, bytes + c.stop), c.entries)
            << c.start << ".." << c.stop;
        EXPECT_EQ(countIn<ModMetadata>(bytes + c.start, bytes + c.stop), c.entries)
            << c.start << ".." << c.stop;
    }
}

TEST_F(ModmetaTest, EmptySetsGiveOneLine) {
    static const char here = 0;
    EXPECT_EQ(reportOf({&here, &here, &here, &here}), "[orik] bsd: sysinit=0 modules=0\r\n");
    EXPECT_EQ(reportOf({}), "[orik] bsd: sysinit=0 modules=0\r\n");
}

TEST_F(ModmetaTest, NamesOnlyNamedModuleRecordsAndCountsOnlyDependencies) {
    struct Case {
        const char* what;
        std::vector<ModMetadata> records;
        const char* text;
    };
    const Case cases[] = {
        {"one named module",
         {{1, MDT_MODULE, nullptr, "zfs"}},
         "[orik] bsd: sysinit=0 modules=1 (zfs)\r\n"},
        {"a module without a name counts but is not named",
         {{1, MDT_MODULE, nullptr, nullptr}},
         "[orik] bsd: sysinit=0 modules=1\r\n"},
        {"version records are skipped",
         {{1, MDT_VERSION, nullptr, "zfs"}, {1, MDT_MODULE, nullptr, "zfs"}},
         "[orik] bsd: sysinit=0 modules=2 (zfs)\r\n"},
        {"a dependency's name is not a module",
         {{1, MDT_DEPEND, nullptr, "kernel"}},
         "[orik] bsd: sysinit=0 modules=1\r\n"
         "[orik] bsd: module deps=1\r\n"},
        {"names in set order, after a nameless one",
         {{1, MDT_MODULE, nullptr, nullptr},
          {1, MDT_MODULE, nullptr, "b"},
          {1, MDT_DEPEND, nullptr, "b"},
          {1, MDT_MODULE, nullptr, "a"}},
         "[orik] bsd: sysinit=0 modules=4 (b, a)\r\n"
         "[orik] bsd: module deps=1\r\n"},
        {"unknown types count as modules only",
         {{1, 0, nullptr, "x"}, {1, 99, nullptr, "y"}},
         "[orik] bsd: sysinit=0 modules=2\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportOf(ModuleSet(c.records).sets()), c.text) << c.what;
}

// Each entry's record is read through its pointer: the set's order is the
// entries', wherever the records lie.
TEST_F(ModmetaTest, ReadsEachRecordThroughItsEntry) {
    ModuleSet set({{1, MDT_DEPEND, nullptr, "kernel"},
                   {1, MDT_MODULE, nullptr, "first"},
                   {1, MDT_VERSION, nullptr, "first"},
                   {1, MDT_MODULE, nullptr, "second"}});
    std::swap(set.entries[1], set.entries[3]); // set order differs from the records'
    EXPECT_EQ(reportOf(set.sets()), "[orik] bsd: sysinit=0 modules=4 (second, first)\r\n"
                                    "[orik] bsd: module deps=1\r\n");

    // The same entry twice is two entries.
    set.entries[2] = set.entries[1];
    EXPECT_EQ(reportOf(set.sets()), "[orik] bsd: sysinit=0 modules=4 (second, second, first)\r\n"
                                    "[orik] bsd: module deps=1\r\n");

    // A null entry is no record at all: a unit built wrongly.
    set.entries[0] = nullptr;
    EXPECT_THROW(reportOf(set.sets()), fake::Trapped);
}

// The sets the test units (tests/kernel/bsd/units) fill, bracketed by the host
// linker: three modules, one depending on another, and a start-up routine.
// FreeBSD's module declaration makes a dependency on the kernel, a module
// record and a registering start-up routine; with a version each and one
// more dependency, that is 4 start-up entries and 10 metadata entries.
TEST_F(ModmetaTest, ReportsTheTestUnitsSets) {
    const Sets linked = modmeta::linkedSets();
    ASSERT_EQ(countIn<Sysinit>(linked.sysinit_start, linked.sysinit_stop), 4u);
    EXPECT_EQ(countIn<ModMetadata>(linked.modmetadata_start, linked.modmetadata_stop), 10u);
    const auto* sysinits = static_cast<const Sysinit* const*>(linked.sysinit_start);
    int registering = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(sysinits[i], nullptr);
        ASSERT_NE(sysinits[i]->func, nullptr);
        if (sysinits[i]->func == &module_register_init)
            ++registering;
    }
    EXPECT_EQ(registering, 3);

    modmeta::report();
    EXPECT_EQ(fake::hw().serial(),
              "[orik] bsd: sysinit=4 modules=10 (vornone, vornbase, vorntop)\r\n"
              "[orik] bsd: module deps=4\r\n");
}

} // namespace
