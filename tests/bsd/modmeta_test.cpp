/*
 * Checks how FreeBSD linker sets are counted and reported. A set is a pair of start and stop
 * addresses around packed records; countIn turns such a pair into a number of whole records, and
 * report writes the totals, module names and dependency count to the fake serial log. Most tests
 * build the brackets by hand from arrays or vectors, while the last one uses those the linker made
 * for the records in linker_sets.cpp.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kernel/orik/bsd/compat/modmeta.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using modmeta::countIn;
using modmeta::MDT_DEPEND;
using modmeta::MDT_MODULE;
using modmeta::ModMetadata;
using modmeta::Sets;
using modmeta::Sysinit;

// A record type that report includes in the modules= total but neither names nor counts as a
// dependency.
constexpr int32_t MDT_VERSION = 3;

class ModmetaTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }

    static std::string reportOf(const Sets& sets) {
        // The log is cleared on each call, so a loop over cases compares one report at a time.
        fake::reset();
        modmeta::report(sets);
        return fake::hw().serial();
    }
};

// Module metadata records in place, as a set holds them; no start-up routines.
Sets modulesOnly(const std::vector<ModMetadata>& records) {
    // Using the same address for start and stop makes the start-up set empty. The array is static
    // because the returned Sets keeps pointers to it; the records are pointed to as well, so the
    // caller's vector must outlive the report.
    static const Sysinit none[1] = {};
    return {none, none, records.data(), records.data() + records.size()};
}

TEST_F(ModmetaTest, CountsWholeRecordsBetweenTheBrackets) {
    alignas(8) static const char bytes[128] = {};
    struct Case {
        uint64_t start, stop, sysinits, modules;
    };
    // The expected counts rest on record sizes of 32 bytes for Sysinit and 24 for ModMetadata. For
    // example, 71 bytes hold 2 x 32 + 7 or 2 x 24 + 23, so both counts are 2. A stop below the
    // start must give 0, not a huge unsigned difference.
    const Case cases[] = {
        {0, 0, 0, 0},   // empty set: both brackets at one address
        {64, 0, 0, 0},  // stop below start
        {0, 23, 0, 0},  // less than one record
        {0, 24, 0, 1},  // one module record
        {0, 32, 1, 1},  // one start-up routine
        {0, 71, 2, 2},  // a partial record at the end is not counted
        {0, 128, 4, 5}, // 128 = 4 x 32 = 5 x 24 + 8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countIn<Sysinit>(bytes + c.start, bytes + c.stop), c.sysinits)
            << c.start << ".." << c.stop;
        EXPECT_EQ(countIn<ModMetadata>(bytes + c.start, bytes + c.stop), c.modules)
            << c.start << ".." << c.stop;
    }
}

TEST_F(ModmetaTest, EmptySetsGiveOneLine) {
    static const char here = 0;
    // With no dependencies the second line is left out altogether, and with no names so are the
    // parentheses.
    EXPECT_EQ(reportOf({&here, &here, &here, &here}), "[orik] bsd: sysinit=0 modules=0\r\n");
    EXPECT_EQ(reportOf({}), "[orik] bsd: sysinit=0 modules=0\r\n");
}

TEST_F(ModmetaTest, NamesOnlyNamedModuleRecordsAndCountsOnlyDependencies) {
    struct Case {
        const char* what;
        std::vector<ModMetadata> records;
        const char* text;
    };
    // The modules= figure counts records of every type, not just modules. In the set-order case
    // four records give modules=4, yet only "b" and "a" are listed, and the single dependency gets
    // its own line.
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
        EXPECT_EQ(reportOf(modulesOnly(c.records)), c.text) << c.what;
}

// The sets tests/bsd/linker_sets.cpp fills, bracketed by the host linker.
TEST_F(ModmetaTest, ReportsTheSetsTheLinkerBracketed) {
    const Sets linked = modmeta::linkedSets();
    EXPECT_EQ(countIn<Sysinit>(linked.sysinit_start, linked.sysinit_stop), 2u);
    EXPECT_EQ(countIn<ModMetadata>(linked.modmetadata_start, linked.modmetadata_stop), 8u);
    const auto* first = static_cast<const Sysinit*>(linked.sysinit_start);
    // The sum 1 + 2 holds whichever record comes first, and shows that the bracketed memory really
    // holds the two routines.
    EXPECT_EQ(first[0].order + first[1].order, 3);

    // Without an argument the report covers the linked sets. Their 8 records are 3 modules, one of
    // them nameless, 2 versions and 3 dependencies.
    modmeta::report();
    EXPECT_EQ(fake::hw().serial(), "[orik] bsd: sysinit=2 modules=8 (alpha, beta)\r\n"
                                   "[orik] bsd: module deps=3\r\n");
}

} // namespace
