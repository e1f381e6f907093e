// The escape sequences a serial terminal sends for the keys that have no
// byte of their own (ECMA-48 control sequences, as VT100-style terminals send
// them): ESC [ A and ESC [ B, or ESC O A and ESC O B in application mode, for
// the arrows up and down; ESC [ 3 ~ for Delete. Every other sequence is read
// to its end and dropped, so its bytes never reach the reader as text.
#pragma once

#include <optional>
#include <stdint.h>

#include "hal/input/key.hpp"

namespace ansi {

// Longest parameter run kept; longer sequences are still read to their end.
constexpr uint8_t MAX_PARAMS = 8;

// One serial line's decoder. Bytes outside a sequence pass through as keys.
class Decoder {
  public:
    // The key `byte` completes, if any.
    std::optional<input::Key> feed(uint8_t byte);

  private:
    enum class State : uint8_t { text, escape, csi, ss3 };
    std::optional<input::Key> finishCsi(uint8_t final_byte);

    State state_ = State::text;
    char params_[MAX_PARAMS] = {};
    uint8_t param_len_ = 0;
};

} // namespace ansi
