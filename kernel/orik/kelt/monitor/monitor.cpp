/*
 * Feeds waiting keys to one line editor and runs the lines it completes. Echo and prompt are
 * gathered in outbuf, while commands may write straight to the log, so the buffer is flushed
 * wherever the two could get out of order.
 */
#include "kernel/orik/kelt/monitor/monitor.hpp"

#include "hal/input/input.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "kernel/orik/kelt/monitor/cmdline.hpp"
#include "kernel/orik/kelt/monitor/cmds.hpp"
#include "kernel/orik/kelt/monitor/lineedit.hpp"
#include "kernel/orik/kelt/monitor/outbuf.hpp"

namespace monitor {

namespace {

lineedit::Editor editor;

void finishLine(lineedit::Outcome outcome) {
    // Sends the pending echo first; otherwise a command's output could appear ahead of the line
    // that started it.
    outbuf::flush();
    if (outcome == lineedit::Outcome::entered)
        cmdline::execute(editor.line());
    else if (outcome == lineedit::Outcome::refused)
        klog::print("line too long: a command line holds at most {} characters\r\n",
                    lineedit::LINE_CHARS);
    // Stays buffered until serve's closing flush or an earlier one.
    outbuf::put(PROMPT);
}

} // namespace

void attach(const bootfacts::BootFacts& facts, uint64_t loader_arg) {
    cmds::setBoot(facts, loader_arg);
}

void serve() {
    while (const std::optional<input::Key> key = input::nextKey()) {
        const lineedit::Outcome outcome = editor.feed(*key, &outbuf::put);
        if (outcome != lineedit::Outcome::editing)
            finishLine(outcome);
    }
    // The echo of a burst of keys goes out in one piece.
    outbuf::flush();
}

void reset() {
    editor = lineedit::Editor{};
    outbuf::flush();
}

} // namespace monitor
