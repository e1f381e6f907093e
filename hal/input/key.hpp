// A key as the readers of the input see it, whichever device it came from:
// a byte, as a terminal sends it (printable ASCII, CR for Enter, 0x08 or 0x7F
// to erase, Ctrl plus a letter as that letter's control code), or one of the
// keys no byte names.
#pragma once

#include <stdint.h>

namespace input {

using Key = uint16_t;

constexpr Key KEY_UP = 0x100;
constexpr Key KEY_DOWN = 0x101;

// The control bytes the readers give a meaning to.
constexpr Key KEY_CTRL_C = 0x03;
constexpr Key KEY_BACKSPACE = 0x08;
constexpr Key KEY_TAB = 0x09;
constexpr Key KEY_LF = 0x0A;
constexpr Key KEY_CR = 0x0D;
constexpr Key KEY_CTRL_U = 0x15;
constexpr Key KEY_ESC = 0x1B;
constexpr Key KEY_DELETE = 0x7F;

// Ctrl held with `letter` (a to z, either case).
constexpr Key ctrl(char letter) { return static_cast<Key>(letter & 0x1F); }

} // namespace input
