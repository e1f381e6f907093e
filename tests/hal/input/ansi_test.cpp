// The serial line's escape sequences: arrows and Delete become keys, other
// sequences vanish whole, text passes through.
#include "hal/input/ansi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using input::Key;

// One decoder lives for the whole string, because a sequence spans several calls: feed returns
// nothing until a byte completes a key. The cast keeps bytes above 0x7F from turning negative
// where char is signed.
std::vector<Key> decode(const std::string& bytes) {
    ansi::Decoder d;
    std::vector<Key> keys;
    for (char b : bytes)
        if (const auto k = d.feed(static_cast<uint8_t>(b)))
            keys.push_back(*k);
    return keys;
}

constexpr Key k(char c) { return static_cast<Key>(c); }

TEST(SerialEscapes, SequencesGiveTheirKeysAndTextPasses) {
    struct Case {
        // Most vanishing sequences are followed by a letter, which must come through: that shows
        // the decoder is back in text and swallowed no byte too many. The parameter counts as a
        // whole, so 33~ is not taken for Delete's 3~. A second ESC starts afresh, so the arrow
        // after it still counts.
        const char* what;
        std::string bytes;
        std::vector<Key> want;
    } cases[] = {
        {"text", "ps\r", {k('p'), k('s'), input::KEY_CR}},
        {"control bytes pass", "\x03\x15\x7f\x08", {0x03, 0x15, 0x7F, 0x08}},
        {"arrows", "\x1b[A\x1b[B", {input::KEY_UP, input::KEY_DOWN}},
        {"arrows in application mode", "\x1bOA\x1bOB", {input::KEY_UP, input::KEY_DOWN}},
        {"delete", "\x1b[3~", {input::KEY_DELETE}},
        {"left and right vanish", "\x1b[C\x1b[Dx", {k('x')}},
        {"an arrow with a modifier vanishes", "\x1b[1;5Ax", {k('x')}},
        {"other tilde sequences vanish", "\x1b[2~\x1b[33~x", {k('x')}},
        {"ESC and the key after it (Alt) vanish", "\x1bxy", {k('y')}},
        {"an ESC before a sequence leaves it whole",
         "\x1b\x1b[A\x1b\x1bOBx",
         {input::KEY_UP, input::KEY_DOWN, k('x')}},
        {"a long parameter run is read to its end", "\x1b[123456789012345~z", {k('z')}},
        {"a byte that cannot be in a sequence ends it", "\x1b[\x01q", {k('q')}},
        {"text right after a sequence", "\x1b[Aab", {input::KEY_UP, k('a'), k('b')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want) << c.what;
}

} // namespace
