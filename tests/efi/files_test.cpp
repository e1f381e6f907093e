/*
 * Runs the protocol lookup and the file loaders against a fake firmware whose files, statuses and
 * budgets each test sets up through fw. The results are checked together with the exact text on
 * the serial line, so a changed message fails a test too. A stop of the machine shows up as the
 * exception fake::Halted. fake::reset() comes before each new expectation to empty the serial
 * text; what was set in fw outlives it, so later steps build on earlier ones.
 */
#include <gtest/gtest.h>

#include <functional>

#include "efi/alloc.hpp"
#include "efi/files.hpp"
#include "tests/support/firmware_fixture.hpp"

namespace {

// Adds nothing to the fixture but a suite name of its own. gtest makes a new object for each test,
// so files and budgets do not carry over.
class FilesTest : public fake_fw::FirmwareTest {};

TEST_F(FilesTest, ProtocolLookupHasThreeOutcomes) {
    int iface = 0;
    char other_handle = 0;
    // A failing status comes with a usable pointer here, and the lookup must still answer null:
    // the status decides, not the pointer. The next entry is the reverse, success with a null
    // pointer, which gives null without a message.
    fw.protocols[{&other_handle, 0x1111}] = {efi::ACCESS_DENIED, &iface};
    fw.protocols[{&other_handle, 0x2222}] = {efi::SUCCESS, nullptr};
    fw.protocols[{&other_handle, 0x3333}] = {efi::SUCCESS, &iface};
    efi::Guid g{};
    struct Case {
        uint32_t guid;
        void* answer;
        std::string serial;
    };
    char handle_hex[32];
    // The message contains the handle's address, which is known only at run time, so the expected
    // text is put together here.
    std::snprintf(handle_hex, sizeof handle_hex, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&other_handle)));
    const Case cases[] = {
        {0x4444, nullptr, ""}, // the handle lacks it: silent
        {0x1111, nullptr,
         std::string("[initvorn] 取协议失败（Unexpected）句柄=") + handle_hex + "\r\n"},
        {0x2222, nullptr, ""},
        {0x3333, &iface, ""},
    };
    for (const Case& c : cases) {
        fake::reset();
        g.data1 = c.guid;
        EXPECT_EQ(files::getProtocol(&other_handle, g), c.answer) << std::hex << c.guid;
        EXPECT_EQ(fake::hw().serial(), c.serial);
    }
    fake::reset();
    // Without boot services there is no lookup to make: the answer is null, with a line of its own
    // and no stop.
    fw.st.boot_services = nullptr;
    EXPECT_EQ(files::getProtocol(&other_handle, g), nullptr);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 取协议时引导服务已不可用\r\n");
}

TEST_F(FilesTest, AFileIsReadWholeIntoARecordedPoolBlock) {
    std::vector<uint8_t> bytes(5000);
    // The values wrap at 256 and neighbours differ, so bytes that are lost or shifted by a few
    // places show up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31);
    fw.files["\\boot\\initrd.ustar"].bytes = bytes;
    efi::Block b = files::loadFile(&fw.root, "\\boot\\initrd.ustar");
    EXPECT_EQ(b.len, 5000u);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(b.addr),
                                   reinterpret_cast<uint8_t*>(b.addr) + b.len),
              bytes);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 读入 \\boot\\initrd.ustar 5000 字节\r\n");
    ASSERT_EQ(fw.open_files.size(), 1u);
    EXPECT_TRUE(fw.open_files[0].closed);
    EXPECT_EQ(alloc::ownRangeCount(), 1u);
    // Own ranges are kept in whole pages, so the block's address is rounded down to its page
    // before the comparison.
    EXPECT_EQ(alloc::ownRange(0).base, b.addr & ~0xfffull);

    // A short read is used as delivered.
    fake::reset();
    fw.files["\\boot\\initrd.ustar"].short_read = 100;
    EXPECT_EQ(files::loadFile(&fw.root, "\\boot\\initrd.ustar").len, 100u);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 读入 \\boot\\initrd.ustar 100 字节\r\n");
}

TEST_F(FilesTest, EveryFileFailureStopsWithItsOwnLine) {
    struct Case {
        const char* what;
        std::function<void(fake_fw::File&)> script;
        const char* serial;
        // True demands that the file was closed before the stop. False demands nothing, as an open
        // that fails may leave no entry to look at.
        bool closed;
    };
    const Case cases[] = {
        {"cannot open", [](fake_fw::File& f) { f.open_status = efi::ACCESS_DENIED; },
         "[initvorn] 打不开：\\boot\\k.elf\r\n", false},
        {"GetInfo fails", [](fake_fw::File& f) { f.info_status = efi::DEVICE_ERROR; },
         "[initvorn] 装载失败：取文件信息失败\r\n", false},
        {"info block one byte over 512 after its name",
         [](fake_fw::File& f) { f.reported_name = std::string(216, 'n'); },
         "[initvorn] 装载失败：文件信息超出预期缓冲\r\n", false},
        {"empty", [](fake_fw::File& f) { f.bytes.clear(); }, "[initvorn] 装载失败：文件为空\r\n",
         false},
        {"Read fails", [](fake_fw::File& f) { f.read_status = efi::DEVICE_ERROR; },
         "[initvorn] 装载失败：读文件失败\r\n", true},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake_fw::File file;
        // Starts from a file that would load, so the script's one change is the only cause of the
        // failure.
        file.bytes.assign(64, 1);
        c.script(file);
        fw.files = {{"\\boot\\k.elf", file}};
        // Drops the records of earlier cases, so that entry 0 below belongs to this case.
        fw.open_files.clear();
        EXPECT_THROW(files::loadFile(&fw.root, "\\boot\\k.elf"), fake::Halted) << c.what;
        EXPECT_EQ(fake::hw().serial(), c.serial) << c.what;
        if (c.closed)
            EXPECT_TRUE(fw.open_files.at(0).closed) << c.what;
    }
    // The largest name that fits: 80 + (215 + 1) * 2 = 512 bytes.
    fake::reset();
    // One character more gives 80 + 217 * 2 = 514 bytes, the case refused above. The file entry is
    // still the one of the last case, so its failing Read has to be set back to success as well.
    fw.files["\\boot\\k.elf"].reported_name = std::string(215, 'n');
    fw.files["\\boot\\k.elf"].read_status = efi::SUCCESS;
    fw.files["\\boot\\k.elf"].bytes.assign(64, 1);
    EXPECT_EQ(files::loadFile(&fw.root, "\\boot\\k.elf").len, 64u);

    fake::reset();
    // Comes last because the budget stays at 0 for the rest of the test. The file itself loads, as
    // just shown, so the missing memory is what stops it.
    fw.pool_budget = 0;
    EXPECT_THROW(files::loadFile(&fw.root, "\\boot\\k.elf"), fake::Halted);
    EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：分配文件缓冲失败\r\n");
}

TEST_F(FilesTest, AnOptionalFileIsAbsentOnlyWhenTheFirmwareFindsNone) {
    // Names reach the firmware in UCS-2; the fake finds its files only when
    // they come back unchanged.
    const std::string longest(127, 'n'), too_long(128, 'n');
    // The name that is too long gets a file as well, so its failure further down comes from the
    // length and not from a missing file.
    for (const std::string& name : {std::string("\\boot\\vornboot.cfg"), longest, too_long})
        fw.files[name].bytes = {'x'};
    for (const std::string& name : {std::string("\\boot\\vornboot.cfg"), longest}) {
        fake::reset();
        auto file = files::loadFileIfPresent(&fw.root, Text(name.data(), name.size()));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->len, 1u);
        EXPECT_EQ(*reinterpret_cast<const char*>(file->addr), 'x');
        EXPECT_EQ(fake::hw().serial(), "[initvorn] 读入 " + name + " 1 字节\r\n");
    }
    for (const fake_fw::OpenFile& f : fw.open_files)
        EXPECT_TRUE(f.closed) << f.path;

    fake::reset();
    // Only a file that is not found gives an empty result, and it does so silently.
    EXPECT_FALSE(files::loadFileIfPresent(&fw.root, "\\boot\\missing"));
    EXPECT_EQ(fake::hw().serial(), "");

    // There, but the firmware cannot open it: not taken for absent.
    struct Case {
        efi::Status status;
        const char* serial;
    };
    const Case cases[] = {
        {efi::ACCESS_DENIED, "[initvorn] 打不开：\\boot\\locked\r\n"},
        {efi::DEVICE_ERROR, "[initvorn] 打不开：\\boot\\locked\r\n"},
    };
    for (const Case& c : cases) {
        fake::reset();
        fw.files["\\boot\\locked"].open_status = c.status;
        EXPECT_THROW(files::loadFileIfPresent(&fw.root, "\\boot\\locked"), fake::Halted);
        EXPECT_EQ(fake::hw().serial(), c.serial);
    }

    // Reading a file by a name that does not fit is a broken invariant.
    for (auto load : {&files::loadFile, +[](efi::FileProtocol*root, Text name) {
                          // The plus sign before the lambda turns it into a function pointer, so
                          // both list elements have one type. value() unwraps the optional to
                          // match loadFile's result; it is not reached here, as the overlong name
                          // stops the call first.
                          return files::loadFileIfPresent(root, name).value();
                      }}) {
        fake::reset();
        EXPECT_THROW(load(&fw.root, Text(too_long.data(), too_long.size())), fake::Halted);
        EXPECT_EQ(fake::hw().serial(), "[initvorn] 装载失败：内部检查失败：文件名过长\r\n");
    }
}

} // namespace
