/*
 * Runs gop::findFramebuffer against a scripted fake firmware. A usable graphics output must come
 * back as a complete description, and a missing or failing one as an empty result. A pitch that
 * cannot be represented halts instead, which the fake turns into a fake::Halted exception with the
 * reason left on the serial log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "efi/gop.hpp"
#include "tests/support/firmware_fixture.hpp"

namespace {

class GopTest : public fake_fw::FirmwareTest {};

TEST_F(GopTest, FramebufferIsDescribedAs32BitRgbOrNotAtAll) {
    fw.addGop(1024, 768, 1032, 0x80000000);
    const auto found = gop::findFramebuffer();
    ASSERT_TRUE(found);
    const loader_abi::Framebuffer& fb = *found;
    EXPECT_EQ(fb.addr, 0x80000000u);
    EXPECT_EQ(fb.width, 1024u);
    EXPECT_EQ(fb.height, 768u);
    // The pitch is in bytes and follows the scan line, not the visible width: 1032 pixels * 4 =
    // 4128, where 1024 pixels would give 4096.
    EXPECT_EQ(fb.pitch, 1032u * 4);
    EXPECT_EQ(fb.bpp, 32u);
    EXPECT_EQ(fb.memory_model, 1u);
    EXPECT_EQ(fb.masks, (ColourMasks{8, 16, 8, 8, 8, 0}));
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
             f.gop_handles.assign(gop::MAX_HANDLES + 1, f.gop_handle);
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
        fake_fw::Installed machine(1 << 16);
        c.script(machine.fw);
        EXPECT_FALSE(gop::findFramebuffer()) << c.what;
        // Only a prefix is compared, so the handle value printed after 句柄= stays out of the
        // expectation.
        EXPECT_EQ(fake::hw().serial().substr(0, std::strlen(c.serial)), c.serial) << c.what;
    }
}

TEST_F(GopTest, APitchBeyond32BitsStopsTheProgram) {
    // 2^30 pixels * 4 bytes = 2^32, the first pitch that no longer fits in 32 bits.
    fw.addGop(1024, 768, 1u << 30, 0x80000000);
    EXPECT_THROW(gop::findFramebuffer(), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：内部检查失败：帧缓冲行距溢出\r\n");
}

} // namespace
