/*
 * Joins one screen console to the kernel log: start validates the framebuffer and draws the banner
 * before registering write as a sink, and stop undoes this in reverse.
 */
#include "kernel/orik/kelt/console/console.hpp"

#include "kernel/orik/kelt/console/screen.hpp"
#include "kernel/orik/kelt/klog/klog.hpp"
#include "messages.hpp"
#include "version.hpp"

namespace console {

namespace {

screen::Console the_console;

} // namespace

void start(const std::optional<loader_abi::Framebuffer>& fb) {
    if (!fb)
        return;
    const Text why = screen::refusal(*fb);
    if (!why.empty()) {
        klog::print("[orik] console: none, the framebuffer description is unusable: {}\r\n", why);
        return;
    }
    uint8_t* const pixels = reach(*fb);
    if (pixels == nullptr)
        return;
    the_console.start(*fb, pixels);
    // Formatted straight through write, not the log, so the banner reaches the screen alone.
    fmt::write(&write, msg::KERNEL_BANNER, version::KNRL_VER, version::EDITION);
    // The banner stays on the top line; the log scrolls below it.
    the_console.keepRowsAbove();
    klog::addSink(&write);
}

void write(Text bytes) { the_console.write(bytes); }

bool clearSome() { return the_console.clearSome(); }

bool active() { return the_console.active(); }

void stop() {
    klog::removeSink(&write);
    // A fresh Console has a null base_, so active() turns false.
    the_console = screen::Console();
}

} // namespace console
