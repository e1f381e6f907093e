// The monitor's command table (commands.tsv, generated into
// monitor_commands.hpp): the first word of a line names the command, the
// table says how many arguments it takes and runs it.
#pragma once

#include <span>
#include <stdint.h>

#include "kernel/orik/kelt/monitor/parse.hpp"
#include "lib/text.hpp"

namespace cmdline {

using cmdparse::Args;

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

} // namespace cmdline
