/*
 * Checks the loader's identity texts, the module list and the boot processor entry of the handoff.
 * The tests share one heap Handoff that SetUp returns to its defaults; handoff_fill writes into it
 * and the raw fields are read back, texts through a length-bounded slice. Both lists are also
 * taken to their limit, where adding must return false.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "lib/text.hpp"
#include "loader/handoff_fill.hpp"
#include "tests/fakes/fake_hw.hpp"

namespace {

using loader_abi::Handoff;

std::string field(const char* f, uint64_t n) {
    Text t = fieldSlice(f, n);
    return std::string(t.ptr, t.len);
}

class HandoffFillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        loader_abi::initDefault(h.get());
    }
    std::unique_ptr<Handoff> h = std::make_unique<Handoff>();
};

TEST_F(HandoffFillTest, IdentityAndModuleTextsAreNulPadded) {
    // Filling the field first shows that the bytes after the text are written as NUL, not just
    // left over from initDefault.
    std::memset(h->loader_name, 'x', sizeof h->loader_name);
    handoff_fill::setLoaderIdentity(h.get());
    EXPECT_EQ(field(h->loader_name, loader_abi::NAME_LEN), "initvorn");
    EXPECT_EQ(field(h->loader_version, loader_abi::VERSION_STRING_LEN), "1.0.0");
    EXPECT_EQ(h->loader_name[31], '\0');

    for (uint32_t i = 0; i < loader_abi::MAX_MODULES; ++i)
        ASSERT_TRUE(handoff_fill::addModule(h.get(), 0xffff800007010018ull + i, 2097152));
    EXPECT_FALSE(handoff_fill::addModule(h.get(), 0, 1));
    const loader_abi::Module& m = h->modules[0];
    EXPECT_EQ(m.addr, 0xffff800007010018ull);
    EXPECT_EQ(m.size, 2097152u);
    EXPECT_EQ(field(m.name, loader_abi::NAME_LEN), "initrd");
    EXPECT_EQ(field(m.path, loader_abi::PATH_LEN), "\\boot\\initrd.ustar");
    EXPECT_EQ(h->module_count, 4u);
}

TEST_F(HandoffFillTest, TheBootProcessorIdComesFromCpuid) {
    struct Case {
        const char* what;
        uint32_t max_leaf, leafb_ebx, leafb_edx, leaf1_ebx;
        uint32_t id;
    };
    // Leaf 0xB supplies the id in EDX only if the maximum leaf reaches it and EBX[15:0] is not
    // zero. Otherwise the id is the top byte of leaf 1's EBX: 0x05000000 gives 0x05. In the last
    // row 0x10000 has a zero low half, so 0xff is expected, not 0x99.
    const Case cases[] = {
        {"x2APIC id from leaf 0xB", 0xB, 0x1, 0x1234, 0x05000000, 0x1234},
        {"leaf 0xB reports no processors", 0xB, 0x0, 0x1234, 0x05000000, 0x05},
        {"leaf 0xB beyond the max leaf", 0xA, 0x1, 0x1234, 0x07000000, 0x07},
        {"high bits only in EBX[31:16]", 0x16, 0x10000, 0x99, 0xff000000, 0xff},
    };
    for (const Case& c : cases) {
        fake::reset();
        loader_abi::initDefault(h.get());
        fake::hw().cpuid_leaf0 = {c.max_leaf, 0, 0, 0};
        fake::hw().cpuid_leafB = {0, c.leafb_ebx, 0, c.leafb_edx};
        fake::hw().cpuid_leaf1 = {0, c.leaf1_ebx, 0, 0};
        ASSERT_TRUE(handoff_fill::addCpu(h.get()));
        EXPECT_EQ(h->bsp_lapic_id, c.id) << c.what;
        EXPECT_EQ(h->cpus[0].lapic_id, c.id) << c.what;
        EXPECT_EQ(h->cpus[0].flags, loader_abi::FLAG_BSP);
        EXPECT_EQ(h->cpu_count, 1u);
    }
    // Setting the count directly reaches the full table without adding MAX_CPUS entries.
    h->cpu_count = loader_abi::MAX_CPUS;
    EXPECT_FALSE(handoff_fill::addCpu(h.get()));
}

} // namespace
