// The monitor's command table and parser: a line is split into words at
// blanks, the first word names the command, the table says how many
// arguments it takes and runs it. Numbers are decimal, or hexadecimal after
// "0x"; both are checked against overflow.
#pragma once

#include <optional>
#include <span>
#include <stdint.h>

#include "lib/text.hpp"

namespace cmdline {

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

// A command's entry. `run` answers false for a wrong use (an argument that
// does not read), and the usage is printed then.
struct Command {
    Text name;
    Text usage;   // the arguments, as shown by help and on a wrong use
    Text summary; // one line for help
    uint32_t min_args;
    uint32_t max_args; // ANY_ARGS: the rest of the line is one argument
    bool (*run)(const Args& args);
};
constexpr uint32_t ANY_ARGS = ~0u;

std::span<const Command> commands();
const Command* find(Text name);

// Runs `line`: nothing for an empty line, "unknown command" for a name the
// table lacks, the usage for a wrong number of arguments or a wrong use.
void execute(Text line);

// The help command: every command with its usage and summary.
bool help(const Args& args);

} // namespace cmdline
