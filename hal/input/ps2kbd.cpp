#include "hal/input/ps2kbd.hpp"

#include "hal/cpu/x86.hpp"

namespace ps2kbd {

namespace {

// The main block of a US keyboard by set-1 press code, without and with
// Shift; 0 for the keys that give no byte here (modifiers, function keys,
// Escape). The keypad's digits read as digits.
constexpr uint8_t KEYMAP_SIZE = 0x59;
// clang-format off
constexpr char PLAIN[KEYMAP_SIZE] = {
    0,    0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', '\b', '\t',  // 00-0F
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', '\r', 0,   'a', 's',   // 10-1F
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',   // 20-2F
    'b', 'n', 'm', ',', '.', '/', 0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0,      // 30-3F
    0,   0,   0,   0,   0,   0,   0,   '7', '8', '9', '-', '4', '5', '6', '+', '1',    // 40-4F
    '2', '3', '0', '.', 0,   0,   0,   0,   0,                                         // 50-58
};
constexpr char SHIFTED[KEYMAP_SIZE] = {
    0,    0,   '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', '\b', '\t',  // 00-0F
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', '\r', 0,   'A', 'S',   // 10-1F
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',    // 20-2F
    'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0,      // 30-3F
    0,   0,   0,   0,   0,   0,   0,   '7', '8', '9', '-', '4', '5', '6', '+', '1',    // 40-4F
    '2', '3', '0', '.', 0,   0,   0,   0,   0,                                         // 50-58
};
// clang-format on

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

void drain(void (*sink)(uint8_t byte)) {
    for (uint32_t n = 0; n < DRAIN_LIMIT; ++n) {
        const uint8_t status = x86::in8(PORT_STATUS);
        if (status == STATUS_ABSENT || !(status & STATUS_OUTPUT_FULL))
            return;
        const uint8_t byte = x86::in8(PORT_DATA);
        if (!(status & STATUS_FROM_MOUSE))
            sink(byte);
    }
}

void Decoder::bytesLost() {
    const bool caps = caps_;
    *this = Decoder{};
    caps_ = caps;
}

std::optional<input::Key> Decoder::feed(uint8_t code) {
    if (skip_ > 0) {
        --skip_;
        return std::nullopt;
    }
    if (code == PREFIX_E0) {
        extended_ = true;
        return std::nullopt;
    }
    if (code == PREFIX_E1) {
        skip_ = PAUSE_TAIL_BYTES;
        extended_ = false;
        return std::nullopt;
    }
    const bool extended = extended_;
    extended_ = false;
    const bool released = (code & RELEASE_BIT) != 0;
    const uint8_t key = code & static_cast<uint8_t>(~RELEASE_BIT);
    switch (key) {
    case SC_LSHIFT:
    case SC_RSHIFT:
        // E0 2A and E0 AA are the controller's fake shifts around the
        // navigation keys: not a Shift the user holds.
        if (!extended)
            (key == SC_LSHIFT ? left_shift_ : right_shift_) = !released;
        return std::nullopt;
    case SC_CTRL:
        (extended ? right_ctrl_ : left_ctrl_) = !released;
        return std::nullopt;
    default:
        break;
    }
    if (released)
        return std::nullopt;
    return press(key, extended);
}

std::optional<input::Key> Decoder::press(uint8_t code, bool extended) {
    if (code == SC_CAPS && !extended) {
        caps_ = !caps_;
        return std::nullopt;
    }
    if (extended) {
        switch (code) {
        case SC_UP:
            return input::KEY_UP;
        case SC_DOWN:
            return input::KEY_DOWN;
        case SC_DELETE:
            return input::KEY_DELETE;
        case SC_ENTER:
            return input::KEY_CR;
        case SC_SLASH:
            return static_cast<input::Key>('/');
        default:
            return std::nullopt;
        }
    }
    if (code >= KEYMAP_SIZE || PLAIN[code] == 0)
        return std::nullopt;
    const bool shift = left_shift_ || right_shift_;
    char c = shift ? SHIFTED[code] : PLAIN[code];
    // Caps Lock turns the letters only, and Shift turns them back.
    if (caps_ && isLetter(c))
        c = shift ? PLAIN[code] : SHIFTED[code];
    if ((left_ctrl_ || right_ctrl_) && isLetter(c))
        return input::ctrl(c);
    return static_cast<input::Key>(static_cast<uint8_t>(c));
}

} // namespace ps2kbd
