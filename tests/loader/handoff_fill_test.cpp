#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "lib/text.hpp"
#include "loader/firmware.hpp"
#include "loader/handoff_fill.hpp"
#include "tests/loader/fake_firmware.hpp"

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
        firmware::setGlobals(fw.image, &fw.st);
    }
    void TearDown() override { firmware::reset(); }
    std::unique_ptr<Handoff> h = std::make_unique<Handoff>();
    fake_fw::Firmware fw{1 << 20};
};

TEST_F(HandoffFillTest, IdentityAndModuleTextsAreNulPadded) {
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
    h->cpu_count = loader_abi::MAX_CPUS;
    EXPECT_FALSE(handoff_fill::addCpu(h.get()));
}

TEST_F(HandoffFillTest, RsdpIsTheFirstAcpi20EntryByItsFirstThreeFields) {
    int acpi1 = 0, acpi2 = 0, other = 0;
    efi::Guid near_miss = efi::ACPI_20_TABLE_GUID;
    near_miss.data4[7] ^= 0xFF; // differs only in the bytes that are not compared
    efi::Guid wrong_data3 = efi::ACPI_20_TABLE_GUID;
    wrong_data3.data3 ^= 1;
    struct Case {
        const char* what;
        std::vector<efi::ConfigurationTable> tables;
        uint64_t rsdp;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"ACPI 1.0 only", {{efi::ACPI_10_TABLE_GUID, &acpi1}}, 0},
        {"third field differs", {{wrong_data3, &other}}, 0},
        {"first match wins",
         {{efi::ACPI_10_TABLE_GUID, &acpi1},
          {near_miss, &acpi2},
          {efi::ACPI_20_TABLE_GUID, &other}},
         reinterpret_cast<uint64_t>(&acpi2)},
    };
    for (const Case& c : cases) {
        fw.config = c.tables;
        fw.st.number_of_table_entries = fw.config.size();
        fw.st.configuration_table = fw.config.empty() ? nullptr : fw.config.data();
        EXPECT_EQ(handoff_fill::findRsdp(&fw.st), c.rsdp) << c.what;
    }
}

TEST_F(HandoffFillTest, FramebufferIsDescribedAs32BitRgbOrNotAtAll) {
    fw.addGop(1024, 768, 1032, 0x80000000);
    handoff_fill::findFramebuffer(h.get());
    EXPECT_EQ(h->has_framebuffer, 1u);
    const loader_abi::Framebuffer& fb = h->fb;
    EXPECT_EQ(fb.addr, 0x80000000u);
    EXPECT_EQ(fb.width, 1024u);
    EXPECT_EQ(fb.height, 768u);
    EXPECT_EQ(fb.pitch, 1032u * 4);
    EXPECT_EQ(fb.bpp, 32u);
    EXPECT_EQ(fb.memory_model, 1u);
    EXPECT_EQ((std::vector<int>{fb.red_mask_size, fb.red_mask_shift, fb.green_mask_size,
                                fb.green_mask_shift, fb.blue_mask_size, fb.blue_mask_shift}),
              (std::vector<int>{8, 16, 8, 8, 8, 0}));
    EXPECT_EQ(fb._pad, 0);
    EXPECT_EQ(fb._pad2[0] | fb._pad2[1], 0);

    struct Case {
        const char* what;
        std::function<void(fake_fw::Firmware&)> script;
        const char* serial;
    };
    const Case cases[] = {
        {"no graphics output", [](fake_fw::Firmware&) {}, ""},
        {"zero width", [](fake_fw::Firmware& f) { f.addGop(0, 768, 1024, 0x80000000); }, ""},
        {"zero height", [](fake_fw::Firmware& f) { f.addGop(1024, 0, 1024, 0x80000000); }, ""},
        {"LocateHandle fails",
         [](fake_fw::Firmware& f) {
             f.addGop(1024, 768, 1024, 0x80000000);
             f.locate_status = efi::DEVICE_ERROR;
         },
         ""},
        {"more handles than the buffer holds",
         [](fake_fw::Firmware& f) {
             f.addGop(1024, 768, 1024, 0x80000000);
             f.gop_handles.assign(65, f.gop_handle);
         },
         ""},
        {"protocol lookup refused",
         [](fake_fw::Firmware& f) {
             f.addGop(1024, 768, 1024, 0x80000000);
             f.protocols[{f.gop_handle, efi::GRAPHICS_OUTPUT_PROTOCOL_GUID.data1}].status =
                 efi::ACCESS_DENIED;
         },
         "[initvorn] 取协议失败（Unexpected）句柄="},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake_fw::Firmware f(1 << 16);
        firmware::setGlobals(f.image, &f.st);
        c.script(f);
        loader_abi::initDefault(h.get());
        handoff_fill::findFramebuffer(h.get());
        EXPECT_EQ(h->has_framebuffer, 0u) << c.what;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&h->fb);
        EXPECT_EQ(std::count(bytes, bytes + sizeof h->fb, 0), long(sizeof h->fb)) << c.what;
        EXPECT_EQ(fake::hw().serial().substr(0, std::strlen(c.serial)), c.serial) << c.what;
    }
    fake_fw::Firmware::current = &fw;
}

TEST_F(HandoffFillTest, APitchBeyond32BitsStopsTheLoader) {
    fw.addGop(1024, 768, 1u << 30, 0x80000000);
    EXPECT_THROW(handoff_fill::findFramebuffer(h.get()), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：内部检查失败：帧缓冲行距溢出\r\n");
}

} // namespace
