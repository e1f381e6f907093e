// The PS/2 keyboard behind the 8042 keyboard controller, as the firmware
// leaves it: scan-code set 1 (the controller translates), US layout. The
// controller's ports and status bits, and the decoder that turns scan codes
// into keys: letters, digits and punctuation with Shift and Caps Lock, Enter,
// Backspace, Tab, Delete, Ctrl with a letter, and the arrows up and down.
// Key releases count only for the modifiers; every other key is ignored.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/input/key.hpp"

namespace ps2kbd {

// The 8042's ports: data (read: the next byte from a device) and status.
constexpr uint16_t PORT_DATA = 0x60;
constexpr uint16_t PORT_STATUS = 0x64;
// Status bits: a byte waits in the output buffer; that byte comes from the
// second (mouse) port.
constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;
constexpr uint8_t STATUS_FROM_MOUSE = 0x20;
// What the status port reads where no controller answers.
constexpr uint8_t STATUS_ABSENT = 0xFF;
// The controller command that pulses the processor's reset line.
constexpr uint8_t CMD_PULSE_RESET = 0xFE;

// Scan-code set 1: a release is the press code with this bit; E0 and E1
// introduce the extended keys (E1 only for Pause, with two bytes after it).
constexpr uint8_t RELEASE_BIT = 0x80;
constexpr uint8_t PREFIX_E0 = 0xE0;
constexpr uint8_t PREFIX_E1 = 0xE1;
constexpr uint8_t PAUSE_TAIL_BYTES = 2;

// Press codes of the keys the decoder keeps state for or looks up apart.
constexpr uint8_t SC_CTRL = 0x1D; // left, or right after E0
constexpr uint8_t SC_LSHIFT = 0x2A;
constexpr uint8_t SC_RSHIFT = 0x36;
constexpr uint8_t SC_CAPS = 0x3A;
constexpr uint8_t SC_UP = 0x48;     // after E0
constexpr uint8_t SC_DOWN = 0x50;   // after E0
constexpr uint8_t SC_DELETE = 0x53; // after E0
constexpr uint8_t SC_ENTER = 0x1C;  // main block, or keypad after E0
constexpr uint8_t SC_SLASH = 0x35;  // main block, or keypad after E0

// Bytes one drain reads from the controller at most: more than the
// controller and the keyboard's own buffer (16 bytes) hold together, so a
// drain empties both, while a controller that keeps saying a byte waits
// cannot hold the caller.
constexpr uint32_t DRAIN_LIMIT = 64;

// Everything the controller holds, read while its status says a byte waits
// (at most DRAIN_LIMIT bytes; none when no controller answers): each
// keyboard byte goes to `sink`, a mouse byte is read (to free the controller)
// and dropped, and the drain goes on. Reads the two ports through hal's
// one-liners. The keyboard does not hold back
// what its buffer cannot take, it drops it (a lost Shift release would leave
// Shift held), so whoever polls must take all of it each time.
void drain(void (*sink)(uint8_t byte));

// One keyboard's decoder.
class Decoder {
  public:
    // The key the scan-code byte `code` completes, if any.
    std::optional<input::Key> feed(uint8_t code);

    // Scan codes were lost before the next one: a release among them may be
    // gone, so no modifier counts as held any more and no sequence is half
    // read. Caps Lock, a toggle, stays as it was.
    void bytesLost();

  private:
    std::optional<input::Key> press(uint8_t code, bool extended);

    bool left_shift_ = false;
    bool right_shift_ = false;
    bool left_ctrl_ = false;
    bool right_ctrl_ = false;
    bool caps_ = false;
    bool extended_ = false;
    uint8_t skip_ = 0;
};

} // namespace ps2kbd
