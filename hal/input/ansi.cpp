#include "hal/input/ansi.hpp"

namespace ansi {

namespace {

// ECMA-48 5.4: parameter and intermediate bytes 0x20-0x3F, final bytes
// 0x40-0x7E.
constexpr bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool isParameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

std::optional<input::Key> arrow(uint8_t final_byte) {
    if (final_byte == 'A')
        return input::KEY_UP;
    if (final_byte == 'B')
        return input::KEY_DOWN;
    return std::nullopt;
}

} // namespace

std::optional<input::Key> Decoder::feed(uint8_t byte) {
    switch (state_) {
    case State::text:
        if (byte == input::KEY_ESC) {
            state_ = State::escape;
            return std::nullopt;
        }
        return byte;
    case State::escape:
        param_len_ = 0;
        if (byte == input::KEY_ESC) {
            // ESC pressed right before a sequence (or Alt + arrow): the
            // sequence still counts.
        } else if (byte == '[') {
            state_ = State::csi;
        } else if (byte == 'O') {
            state_ = State::ss3;
        } else {
            // A lone ESC followed by another key: both are dropped, the
            // second too, as terminals send ESC + key for Alt + key.
            state_ = State::text;
        }
        return std::nullopt;
    case State::ss3:
        state_ = State::text;
        return arrow(byte);
    case State::csi:
        if (isParameter(byte)) {
            if (param_len_ < MAX_PARAMS)
                params_[param_len_++] = static_cast<char>(byte);
            return std::nullopt;
        }
        state_ = State::text;
        // A byte that belongs to no sequence ends it; it is dropped with it.
        return isFinal(byte) ? finishCsi(byte) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<input::Key> Decoder::finishCsi(uint8_t final_byte) {
    if (param_len_ == 0)
        return arrow(final_byte);
    if (final_byte == '~' && param_len_ == 1 && params_[0] == '3')
        return input::KEY_DELETE;
    return std::nullopt;
}

} // namespace ansi
