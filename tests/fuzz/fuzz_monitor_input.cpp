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

// Printable ASCII and whole UTF-8 characters (RFC 3629's table of
// well-formed sequences), plus the control bytes in `also`.
bool printable(Text t, const char* also = "") {
    for (uint64_t i = 0; i < t.len;) {
        const auto b = static_cast<uint8_t>(t[i]);
        if (b >= 0x20 && b <= 0x7E) {
            ++i;
            continue;
        }
        if (b < 0x80) {
            bool allowed = false;
            for (const char* a = also; *a != 0; ++a)
                allowed = allowed || *a == static_cast<char>(b);
            if (!allowed)
                return false;
            ++i;
            continue;
        }
        uint32_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0xC2 || b > 0xF4)
            return false;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
        else if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
        if (i + n > t.len)
            return false;
        for (uint32_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(t[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
                return false;
        }
        i += n;
    }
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
        require(printable(Text(echoed.data(), echoed.size()), "\b\r\n"));
        require(editor.historyCount() <= lineedit::HISTORY);
        for (uint32_t h = 0; h < editor.historyCount(); ++h)
            require(!editor.history(h).empty() && printable(editor.history(h)));
        if (o == lineedit::Outcome::entered)
            checkParse(line);
    }
    return 0;
}
