/*
 * Splits a line into words, looks the first one up in a constant table and calls the function
 * found there. Argument counts are checked before the call, so a command with a minimum of one can
 * read its first argument without testing for it. The same table feeds help, whose summary column
 * is computed from the widest entry.
 */
#include "kernel/orik/kelt/monitor/cmdline.hpp"

#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"

namespace cmdline {

namespace {

// clang-format off
constexpr Command TABLE[] = {
    {"help",     "",                   "the commands", 0, 0, &help},
    {"info",     "",                   "version, boot route and loader, memory map, processors, framebuffer", 0, 0, &cmds::info},
    {"ps",       "",                   "every task in use: tid, state, ticks run, address-space root, program", 0, 0, &cmds::ps},
    {"mem",      "",                   "free frames, frames handed out, bootstrap heap and task stacks left", 0, 0, &cmds::mem},
    {"ls",       "",                   "every ramdisk file with its size", 0, 0, &cmds::ls},
    {"cat",      "PATH",               "a ramdisk text file's bytes", 1, 1, &cmds::cat},
    {"pkg",      "",                   "the package line of every package in the ramdisk", 0, 0, &cmds::pkg},
    {"run",      "NAME",               "start a ramdisk program as the spawn call does", 1, 1, &cmds::run},
    {"pt",       "ADDR [TID]",         "the page-table walk for ADDR in task TID's space (or the kernel's)", 1, 2, &cmds::pt},
    {"x",        "ADDR [LEN] [TID]",   "hex and text dump of LEN mapped bytes (default 64) at ADDR", 1, 3, &cmds::x},
    {"syscalls", "",                   "the unimplemented calls programs made, with counts", 0, 0, &cmds::syscalls},
    {"cpus",     "",                   "processors online and their local APIC ids", 0, 0, &cmds::cpus},
    {"uptime",   "",                   "ticks and time since the timer started", 0, 0, &cmds::uptime},
    {"echo",     "TEXT",               "print TEXT", 0, ANY_ARGS, &cmds::echo},
    {"reboot",   "",                   "reset the machine", 0, 0, &cmds::reboot},
};
// clang-format on

// The width of a command's "name usage" in help's list.
constexpr uint64_t usageWidth(const Command& c) {
    // The 1 is the blank between name and usage: pt with "ADDR [TID]" takes 2 + 1 + 10 = 13
    // columns.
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
// help cuts its padding out of SPACES, so a usage text too wide for it stops the build here
// instead of making help read past the end.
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
    // ANY_ARGS skips the whole test, args.more included. Otherwise both ends are refused: x takes
    // 1 to 3 arguments, so none or four prints the usage.
    if (c->max_args != ANY_ARGS &&
        (args.more || args.argCount() < c->min_args || args.argCount() > c->max_args)) {
        printUsage(*c);
        return;
    }
    // A command that has explained its own failure answers true, as pt does for a tid not in use,
    // so the usage is not printed on top of it.
    if (!c->run(args))
        printUsage(*c);
}

bool help(const Args&) {
    for (const Command& c : TABLE) {
        // The widest entry is x at 18 columns, so summaries start at column 20 after the indent:
        // pt gets 20 - 13 = 7 blanks, x the minimum of 2.
        const Text pad(SPACES.ptr, helpColumn() + 2 - usageWidth(c));
        if (c.usage.empty())
            klog::print("  {}{}{}\r\n", c.name, pad, c.summary);
        else
            klog::print("  {} {}{}{}\r\n", c.name, c.usage, pad, c.summary);
    }
    return true;
}

} // namespace cmdline
