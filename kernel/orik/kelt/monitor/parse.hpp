// The monitor's command-line parser: a line is split into words at blanks
// (the first names the command); numbers are decimal, or hexadecimal after
// "0x", and checked against overflow. Typed input, so it trusts nothing.
#pragma once

#include <optional>
#include <stdint.h>

#include "lib/text.hpp"

namespace cmdparse {

// Words a line is split into at most: the command and three arguments.
constexpr uint32_t MAX_WORDS = 4;

struct Args {
    Text word[MAX_WORDS];
    uint32_t count = 0; // words kept
    bool more = false;  // the line has more words than MAX_WORDS
    // Everything after the command word, leading blanks dropped (for echo).
    Text rest;

    uint32_t argCount() const { return count == 0 ? 0 : count - 1; }
    // Argument `i` (0 = the first after the command).
    Text arg(uint32_t i) const { return word[i + 1]; }
};

Args split(Text line);

// A decimal number, or a hexadecimal one after "0x"; absent for anything
// else, an empty number or one above 2^64 - 1.
std::optional<uint64_t> number(Text word);

} // namespace cmdparse
