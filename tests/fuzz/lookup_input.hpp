// How fuzz_dynlink_lookup names its symbols: a byte picks a name from a pool
// of names around the symbol index's 8- and 16-byte heads, names that share
// their first 16 bytes, names too long to look up, and many short ones. The
// fuzzer reads its input with it; corpus_seeds writes seeds by the pool's
// numbers.
#pragma once

#include <cstdint>
#include <string>

namespace lookup_input {

// A symbol's flags byte.
constexpr uint8_t DEFINED = 1, RELOCATED = 2, PATCHED = 4;

// The pool's fixed names by number (`poolName` spells them); from FIXED on,
// short names of their own.
enum Pool : uint8_t {
    A,
    AB,
    DUP,
    MAIN,
    PUTS,
    LEN7,
    LEN8,
    LEN9,
    LEN15,
    LEN16,
    LEN17,
    TAIL1,
    TAIL2,
    PREFIX15,
    LEN100,
    LEN255,
    LEN256,
    LEN300,
    OTHER255,
    SUFFIX,
    FIXED
};

inline std::string poolName(uint8_t choice) {
    static const std::string fixed[] = {
        "a",
        "ab",
        "dup",
        "main",
        "puts",
        "abcdefg",                // 7: one head word with its NUL
        "abcdefgh",               // 8: the NUL in the second word
        "abcdefghi",              // 9
        "fifteen_chars_x",        // 15: the longest short name
        "sixteen_chars_xy",       // 16: the shortest long one
        "seventeen_chars_z",      // 17
        "sixteen_chars_xy_tail1", // the same 16 head bytes as the next
        "sixteen_chars_xy_tail2",
        "fifteen_chars_", // a prefix of the 15-byte name
        std::string(100, 'M'),
        std::string(255, 'L'), // the longest name that can be asked
        std::string(256, 'L'), // one too long
        std::string(300, 'L'),
        std::string(255, 'K'), // the same length, another name
        "chars_xy",            // a suffix of the 16-byte name
    };
    static_assert(sizeof fixed / sizeof fixed[0] == FIXED, "one name per Pool number");
    if (choice < FIXED)
        return fixed[choice];
    return "g" + std::to_string(choice);
}

} // namespace lookup_input
