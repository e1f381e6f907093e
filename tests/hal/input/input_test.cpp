// The tick's poll and the reader's keys, against scripted ports: what the
// tick costs without input, what it takes from each device, and that a full
// ring leaves bytes in the device instead of losing them.
#include "hal/input/input.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/fakes/fake_hw.hpp"

namespace {

using input::Key;

constexpr uint16_t LSR = uart16550::COM1 + uart16550::REG_LSR;
constexpr uint16_t RBR = uart16550::COM1 + uart16550::REG_DATA;
constexpr uint8_t LSR_BYTE = uart16550::LSR_THRE | uart16550::LSR_DR;
constexpr uint8_t KBD_IDLE = 0x1C;
constexpr uint8_t KBD_BYTE = 0x1D;

class InputRing : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        input::reset();
    }

    // `bytes` wait in COM1's receive FIFO (the fake's line status says so
    // while any is left).
    static void serialHolds(const std::string& bytes) {
        for (char b : bytes)
            fake::hw().port_script[RBR].push_back(static_cast<uint8_t>(b));
    }
    // Scan codes wait in the keyboard controller; `status` goes with each.
    static void keyboardHolds(const std::vector<uint8_t>& codes, uint8_t status = KBD_BYTE) {
        auto& hw = fake::hw();
        for (uint8_t c : codes) {
            hw.port_script[ps2kbd::PORT_STATUS].push_back(status);
            hw.port_script[ps2kbd::PORT_DATA].push_back(c);
        }
        hw.port_script[ps2kbd::PORT_STATUS].push_back(KBD_IDLE);
    }
    // One tick's poll; the keyboard status its first read sees.
    static void tick(bool keyboard_waits = false) {
        fake::hw().port_script[ps2kbd::PORT_STATUS].push_front(keyboard_waits ? KBD_BYTE
                                                                              : KBD_IDLE);
        input::poll();
    }
    static std::vector<Key> keys() {
        std::vector<Key> out;
        while (const auto k = input::nextKey())
            out.push_back(*k);
        return out;
    }
    static std::vector<Key> text(const std::string& s) {
        return std::vector<Key>(s.begin(), s.end());
    }

    // The keyboard as it behaves: a buffer of 16 bytes behind the controller
    // that drops what arrives while it is full (a real keyboard's, and
    // QEMU's). A tick against it shows the fake's ports what it holds; what
    // the poll leaves unread stays held.
    class Keyboard {
      public:
        static constexpr size_t BUFFER = 16;
        void type(const std::vector<uint8_t>& codes) {
            for (uint8_t c : codes)
                if (held_.size() < BUFFER)
                    held_.push_back(c);
        }
        void tick() {
            keyboardHolds({held_.begin(), held_.end()});
            InputRing::tick(!held_.empty());
            auto& hw = fake::hw();
            auto& data = hw.port_script[ps2kbd::PORT_DATA];
            held_.assign(data.begin(), data.end());
            hw.port_script[ps2kbd::PORT_STATUS].clear();
            data.clear();
        }

      private:
        std::deque<uint8_t> held_;
    };
};

TEST_F(InputRing, ATickWithoutInputReadsTheTwoStatusRegistersOnly) {
    tick();
    EXPECT_EQ(fake::hw().port_reads, (std::vector<uint16_t>{ps2kbd::PORT_STATUS, LSR}));
    EXPECT_TRUE(keys().empty());
}

TEST_F(InputRing, BothDevicesBytesBecomeKeysInOrder) {
    serialHolds("ps\x1b[A\r");
    keyboardHolds({0x2A, 0x23, 0xAA, 0x12, 0xE0, 0x50, 0x1C});
    tick(true);
    std::vector<Key> want = text("ps");
    want.push_back(input::KEY_UP);
    want.push_back(input::KEY_CR);
    want.push_back('H');
    want.push_back('e');
    want.push_back(input::KEY_DOWN);
    want.push_back(input::KEY_CR);
    EXPECT_EQ(keys(), want);
}

TEST_F(InputRing, MouseBytesAndAbsentDevicesGiveNothing) {
    keyboardHolds({0x1E, 0x9E}, 0x3D);
    tick(true);
    tick(true);
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(fake::hw().port_script[ps2kbd::PORT_DATA].empty());

    // No UART and no controller: every status reads all ones; the drain
    // reads each status once and never a data register.
    fake::reset();
    input::reset();
    fake::hw().lsr_value = 0xFF;
    input::poll();
    EXPECT_EQ(fake::hw().port_reads,
              (std::vector<uint16_t>{ps2kbd::PORT_STATUS, LSR, LSR, ps2kbd::PORT_STATUS}));
    EXPECT_TRUE(keys().empty());
}

TEST_F(InputRing, APasteLargerThanTheRingArrivesWholeOverSeveralTicks) {
    std::string paste;
    for (int i = 0; i < 1000; ++i)
        paste.push_back(static_cast<char>('a' + i % 26));
    serialHolds(paste);
    std::string got;
    // The reader falls behind: four ticks fill the ring (BURST bytes each);
    // the fifth takes nothing and leaves the bytes in the UART.
    for (int t = 0; t < 5; ++t)
        tick();
    EXPECT_EQ(fake::hw().port_script[RBR].size(), paste.size() - input::RING_SLOTS);
    while (got.size() < paste.size()) {
        for (Key k : keys())
            got.push_back(static_cast<char>(k));
        tick();
    }
    EXPECT_EQ(got, paste);
    static_assert(input::RING_SLOTS == 4 * input::BURST);
}

TEST_F(InputRing, AReaderThatFallsBehindLosesKeysButNoShiftRelease) {
    // Shift held over many letters while the reader does not run (a long
    // command): the ring fills, and the Shift release arrives after that.
    Keyboard kbd;
    kbd.type({0x2A});
    for (int t = 0; t < 80; ++t) {
        kbd.type({0x1E, 0x9E, 0x30, 0x9E});
        kbd.tick();
    }
    kbd.type({0xAA});
    kbd.tick();
    // The reader catches up.
    std::vector<Key> got = keys();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 'A');
    for (int t = 0; t < 3; ++t) {
        kbd.tick();
        keys();
    }
    // Shift is up: a letter typed now is small.
    kbd.type({0x1E, 0x9E});
    kbd.tick();
    EXPECT_EQ(keys(), text("a"));
}

TEST_F(InputRing, KeyboardBytesBehindAMouseByteComeInTheSamePoll) {
    auto& hw = fake::hw();
    const std::vector<uint8_t> codes = {0x23, 0xA3, 0x12, 0x92, 0x26, 0xA6, 0x19, 0x99};
    hw.port_script[ps2kbd::PORT_STATUS] = {KBD_BYTE, 0x3D};
    hw.port_script[ps2kbd::PORT_DATA] = {0x08};
    keyboardHolds(codes);
    input::poll();
    EXPECT_TRUE(hw.port_script[ps2kbd::PORT_DATA].empty());
    EXPECT_EQ(keys(), text("help"));
}

TEST_F(InputRing, ADeviceThatNeverRunsDryCostsOneBurstATick) {
    fake::hw().lsr_value = LSR_BYTE; // data ready for ever
    input::poll();
    EXPECT_EQ(keys().size(), input::BURST);

    // A keyboard controller that always says a byte waits: one drain reads
    // at most its bound.
    fake::reset();
    input::reset();
    for (uint32_t i = 0; i < 2 * ps2kbd::DRAIN_LIMIT; ++i) {
        fake::hw().port_script[ps2kbd::PORT_STATUS].push_back(KBD_BYTE);
        fake::hw().port_script[ps2kbd::PORT_DATA].push_back(i % 2 == 0 ? 0x1E : 0x9E);
    }
    tick(true);
    EXPECT_EQ(fake::hw().port_script[ps2kbd::PORT_DATA].size(), ps2kbd::DRAIN_LIMIT);
    EXPECT_EQ(keys().size(), ps2kbd::DRAIN_LIMIT / 2);
}

} // namespace
