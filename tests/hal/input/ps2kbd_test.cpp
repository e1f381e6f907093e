// The scan-code decoder and the keyboard controller's receive, against the
// fake ports: scan-code sequences as a US keyboard sends them in set 1.
#include "hal/input/ps2kbd.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fakes/fake_hw.hpp"

namespace {

using input::Key;

std::vector<Key> decode(const std::vector<uint8_t>& codes) {
    ps2kbd::Decoder d;
    std::vector<Key> keys;
    for (uint8_t c : codes)
        if (const auto k = d.feed(c))
            keys.push_back(*k);
    return keys;
}

std::vector<Key> text(const char* s) {
    std::vector<Key> keys;
    for (; *s != '\0'; ++s)
        keys.push_back(static_cast<Key>(static_cast<uint8_t>(*s)));
    return keys;
}

TEST(Ps2Keyboard, ScanCodeSequencesGiveTheirKeys) {
    struct Case {
        const char* what;
        std::vector<uint8_t> codes;
        std::vector<Key> want;
    } cases[] = {
        {"a press and its release", {0x1E, 0x9E}, text("a")},
        {"a word with spaces", {0x23, 0x12, 0x26, 0x19, 0x39, 0x02}, text("help 1")},
        {"left shift held over one key", {0x2A, 0x1E, 0xAA, 0x1E}, text("Aa")},
        {"right shift and punctuation", {0x36, 0x02, 0x0C, 0x27, 0x35, 0xB6, 0x35}, text("!_:?/")},
        {"caps lock turns letters only", {0x3A, 0xBA, 0x1E, 0x02, 0x0C}, text("A1-")},
        {"shift under caps lock turns them back", {0x3A, 0xBA, 0x2A, 0x1E, 0xAA}, text("a")},
        {"caps lock twice is off", {0x3A, 0xBA, 0x3A, 0xBA, 0x1E}, text("a")},
        {"ctrl-u and ctrl-c, either ctrl",
         {0x1D, 0x16, 0x9D, 0xE0, 0x1D, 0x2E, 0xE0, 0x9D},
         {input::KEY_CTRL_U, input::KEY_CTRL_C}},
        {"a released ctrl no longer counts", {0x1D, 0x9D, 0x2E}, text("c")},
        {"enter, keypad enter, backspace, tab",
         {0x1C, 0xE0, 0x1C, 0x0E, 0x0F},
         {input::KEY_CR, input::KEY_CR, input::KEY_BACKSPACE, input::KEY_TAB}},
        {"delete", {0xE0, 0x53, 0xE0, 0xD3}, {input::KEY_DELETE}},
        {"arrows up and down; left, right and their releases give nothing",
         {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x50, 0xE0, 0x4B, 0xE0, 0x4D},
         {input::KEY_UP, input::KEY_DOWN}},
        {"the controller's fake shifts around an arrow do not shift",
         {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA, 0x1E},
         {input::KEY_UP, static_cast<Key>('a')}},
        // Keys pressed while a navigation key is held (a fast typist's
        // overlap). With Num Lock on the controller wraps the navigation key
        // in a fake left Shift press (E0 2A ... E0 AA); with a real Shift
        // held it wraps it in a fake release (E0 AA ... E0 2A). Neither
        // changes what the overlapping letter is.
        {"num lock on: a letter typed while delete is held stays plain",
         {0x1E, 0x9E, 0xE0, 0x2A, 0xE0, 0x53, 0x30, 0xB0, 0xE0, 0xD3, 0xE0, 0xAA, 0x2E},
         {static_cast<Key>('a'), input::KEY_DELETE, static_cast<Key>('b'), static_cast<Key>('c')}},
        {"num lock on: held up arrow repeating, then a letter",
         {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0x48, 0x1E, 0xE0, 0xC8, 0xE0, 0xAA},
         {input::KEY_UP, input::KEY_UP, static_cast<Key>('a')}},
        {"shift held over a navigation key: the letter stays shifted",
         {0x2A, 0xE0, 0xAA, 0xE0, 0x50, 0x1E, 0xE0, 0xD0, 0xE0, 0x2A, 0x1E, 0xAA, 0x1E},
         {input::KEY_DOWN, static_cast<Key>('A'), static_cast<Key>('A'), static_cast<Key>('a')}},
        {"keypad slash after E0, keypad digits without", {0xE0, 0x35, 0x4F, 0x52}, text("/10")},
        {"pause's six bytes give nothing", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, text("a")},
        {"escape, function keys and codes past the map give nothing",
         {0x01, 0x3B, 0x58, 0x59, 0x7F, 0xE0, 0x5B},
         {}},
        {"a release without its press", {0x9E, 0xAA, 0x1E}, text("a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.codes), c.want) << c.what;
}

TEST(Ps2Keyboard, LostBytesReleaseTheModifiersButKeepCapsLock) {
    ps2kbd::Decoder d;
    for (uint8_t c : {0x3A, 0xBA, 0x2A, 0x1D, 0xE0})
        EXPECT_FALSE(d.feed(c));
    d.bytesLost();
    // Caps Lock on, Shift and Ctrl up, no E0 pending: 0x48 is keypad 8.
    EXPECT_EQ(d.feed(0x1E), static_cast<Key>('A'));
    EXPECT_EQ(d.feed(0x48), static_cast<Key>('8'));
}

TEST(Ps2Keyboard, DrainTakesKeyboardBytesOnly) {
    struct Case {
        const char* what;
        uint8_t status;
        bool data_read;
        bool byte;
    } cases[] = {
        {"nothing waits", 0x1C, false, false},
        {"a keyboard byte", 0x1D, true, true},
        {"a mouse byte is read and dropped", 0x3D, true, false},
        {"no controller", 0xFF, false, false},
    };
    static std::vector<uint8_t> sunk;
    for (const Case& c : cases) {
        fake::reset();
        sunk.clear();
        // After the byte, nothing waits: the drain ends at the next status.
        fake::hw().port_script[ps2kbd::PORT_STATUS] = {c.status, 0x1C};
        fake::hw().port_script[ps2kbd::PORT_DATA] = {0x1E};
        ps2kbd::drain([](uint8_t byte) { sunk.push_back(byte); });
        EXPECT_EQ(sunk, c.byte ? std::vector<uint8_t>{0x1E} : std::vector<uint8_t>{}) << c.what;
        const std::vector<uint16_t> reads =
            c.data_read
                ? std::vector<uint16_t>{ps2kbd::PORT_STATUS, ps2kbd::PORT_DATA, ps2kbd::PORT_STATUS}
                : std::vector<uint16_t>{ps2kbd::PORT_STATUS};
        EXPECT_EQ(fake::hw().port_reads, reads) << c.what;
    }
}

} // namespace
