#include "lib/fmt.hpp"

namespace fmt {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void writeInt(Sink out, const Arg& arg, char mark) {
    // Signed values under a hex placeholder print their two's complement.
    const uint64_t bits = arg.kind == Arg::Kind::Signed ? static_cast<uint64_t>(arg.s) : arg.u;
    char hex[HEX_CHARS];
    if (mark == 'x') {
        out(hex16(bits, hex));
        return;
    }
    if (mark == 'h') {
        out(hexShort(bits, hex));
        return;
    }
    char digits[DEC_DIGITS];
    if (arg.kind == Arg::Kind::Signed && arg.s < 0) {
        out("-");
        out(dec(0 - bits, digits)); // the magnitude, INT64_MIN included
        return;
    }
    out(dec(bits, digits));
}

} // namespace

Text dec(uint64_t value, char (&buf)[DEC_DIGITS]) {
    // Least significant digit first, from the end of the buffer backwards.
    uint64_t start = DEC_DIGITS;
    do {
        buf[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Text(buf + start, DEC_DIGITS - start);
}

Text hex16(uint64_t value, char (&buf)[HEX_CHARS]) {
    buf[0] = '0';
    buf[1] = 'x';
    for (uint64_t i = 0; i < 16; ++i)
        buf[2 + i] = HEX_DIGITS[(value >> (60 - 4 * i)) & 0xF];
    return Text(buf, HEX_CHARS);
}

Text hexShort(uint64_t value, char (&buf)[HEX_CHARS]) {
    hex16(value, buf);
    // Drop leading zero digits, keeping the last one; "0x" moves right.
    uint64_t skip = 0;
    while (skip < 15 && buf[2 + skip] == '0')
        ++skip;
    buf[skip] = '0';
    buf[skip + 1] = 'x';
    return Text(buf + skip, HEX_CHARS - skip);
}

void writeArgs(Sink out, Text format, const Arg* args, uint64_t count) {
    uint64_t next = 0;
    uint64_t run = 0; // start of the literal text not yet written
    for (uint64_t i = 0; i < format.len; ++i) {
        const char c = format[i];
        if (c != '{' && c != '}')
            continue;
        if (i > run)
            out(Text(format.ptr + run, i - run));
        // A doubled brace prints one.
        if (i + 1 < format.len && format[i + 1] == c) {
            out(Text(format.ptr + i, 1));
            run = i + 2;
            ++i;
            continue;
        }
        // A lone closing brace cannot pass the compile-time check; print it.
        if (c == '}') {
            run = i;
            continue;
        }
        uint64_t end = i + 1;
        while (end < format.len && format[end] != '}')
            ++end;
        if (end >= format.len) { // unterminated: the rest is text
            run = i;
            break;
        }
        const char mark = end == i + 2 ? format[i + 1] : '\0';
        if (next < count) {
            const Arg& arg = args[next++];
            if (arg.kind == Arg::Kind::Bytes)
                out(arg.t);
            else
                writeInt(out, arg, mark);
        }
        run = end + 1;
        i = end;
    }
    if (format.len > run)
        out(Text(format.ptr + run, format.len - run));
}

} // namespace fmt
