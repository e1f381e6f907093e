/*
 * Turns a typed line into a command call: execute splits it, looks its first word up in TABLE,
 * checks the argument count and runs the function. Help and the usage messages are printed from
 * the same table.
 */
#include "kernel/orik/kelt/monitor/cmdline.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "monitor_commands.hpp"

namespace cmdline {

namespace {

// The width of a command's "name usage" in help's list.
constexpr uint64_t usageWidth(const Command& c) {
    // The 1 is the blank between name and usage: lengths 3 and 6 give 10.
    return c.name.len + (c.usage.empty() ? 0 : 1 + c.usage.len);
}

// The widest of the table, for help's column.
constexpr uint64_t helpColumn() {
    uint64_t widest = 0;
    for (const Command& c : TABLE)
        widest = usageWidth(c) > widest ? usageWidth(c) : widest;
    return widest;
}

constexpr Text SPACES = "                                ";
static_assert(helpColumn() + 2 <= SPACES.len);

void printUsage(const Command& c) {
    if (c.usage.empty())
        klog::print("usage: {}\r\n", c.name);
    else
        klog::print("usage: {} {}\r\n", c.name, c.usage);
}

} // namespace

std::span<const Command> commands() { return TABLE; }

const Command* find(Text name) {
    for (const Command& c : TABLE)
        if (c.name == name)
            return &c;
    return nullptr;
}

void execute(Text line) {
    const Args args = cmdparse::split(line);
    if (args.count == 0)
        return;
    const Command* c = find(args.word[0]);
    if (c == nullptr) {
        klog::print("unknown command: {} (help lists the commands)\r\n", args.word[0]);
        return;
    }
    // ANY_ARGS switches off the min_args test too, so such a command runs even without arguments
    // and must judge that itself.
    if (c->max_args != ANY_ARGS &&
        (args.more || args.argCount() < c->min_args || args.argCount() > c->max_args)) {
        printUsage(*c);
        return;
    }
    if (!c->run(args))
        printUsage(*c);
}

} // namespace cmdline

bool cmds::help(const cmdline::Args&) {
    using namespace cmdline;
    for (const Command& c : TABLE) {
        // No entry is wider than helpColumn(), so the subtraction cannot wrap: with a column of
        // 20, a width of 9 gets 13 blanks and the widest gets 2.
        const Text pad(SPACES.ptr, helpColumn() + 2 - usageWidth(c));
        if (c.usage.empty())
            klog::print("  {}{}{}\r\n", c.name, pad, c.summary);
        else
            klog::print("  {} {}{}{}\r\n", c.name, c.usage, pad, c.summary);
    }
    return true;
}
