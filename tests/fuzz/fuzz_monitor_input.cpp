// Arbitrary bytes as typed input, through the whole way a line takes before
// a command sees it: each byte goes to the serial line's escape decoder or
// the keyboard's scan-code decoder (its top bit picks which, the rest is the
// byte; when the rest is zero, the next byte is taken whole, so either
// decoder gets every byte value), the keys to the
// line editor, and every line entered to the parser. The line never passes
// its limit, holds only printable ASCII, and the echo only what a terminal
// and the screen console can show; the history stays within its size; the
// parser's words and rest are views into the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hal/input/ansi.hpp"
#include "hal/input/ps2kbd.hpp"
#include "kernel/orik/kelt/monitor/lineedit.hpp"
#include "kernel/orik/kelt/monitor/parse.hpp"

namespace {

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::string echoed;
void echoSink(Text s) { echoed.append(s.ptr, s.len); }

bool printable(Text t) {
    for (uint64_t i = 0; i < t.len; ++i)
        if (t[i] < 0x20 || t[i] > 0x7E)
            return false;
    return true;
}

bool inside(Text outer, Text view) {
    return view.len == 0 || (view.ptr >= outer.ptr && view.ptr + view.len <= outer.ptr + outer.len);
}

void checkParse(Text line) {
    const cmdparse::Args a = cmdparse::split(line);
    require(a.count <= cmdparse::MAX_WORDS);
    require(inside(line, a.rest));
    for (uint32_t i = 0; i < a.count; ++i) {
        require(!a.word[i].empty() && inside(line, a.word[i]));
        for (uint64_t k = 0; k < a.word[i].len; ++k)
            require(!isBlank(a.word[i][k]));
        (void)cmdparse::number(a.word[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ansi::Decoder serial;
    ps2kbd::Decoder keyboard;
    lineedit::Editor editor;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        const bool from_keyboard = (b & 0x80) != 0;
        b &= 0x7F;
        if (b == 0 && i + 1 < size)
            b = data[++i]; // a byte with the top bit set, or a zero
        const auto key = from_keyboard ? keyboard.feed(b) : serial.feed(b);
        if (!key)
            continue;
        echoed.clear();
        const lineedit::Outcome o = editor.feed(*key, &echoSink);
        const Text line = editor.line();
        require(line.len <= lineedit::LINE_CHARS && printable(line));
        for (char c : echoed)
            require((c >= 0x20 && c <= 0x7E) || c == '\b' || c == '\r' || c == '\n');
        require(editor.historyCount() <= lineedit::HISTORY);
        for (uint32_t h = 0; h < editor.historyCount(); ++h)
            require(!editor.history(h).empty() && printable(editor.history(h)));
        if (o == lineedit::Outcome::entered)
            checkParse(line);
    }
    return 0;
}
