// Number conversion and one-call formatted output, shared by the kernel and the
// loader. No heap, no varargs: a line is a format text plus a fixed set of
// argument kinds, and the text is checked against the arguments at compile
// time.
//
// Placeholders:
//   {}   an unsigned integer in decimal, a signed one with "-" when negative,
//        or a byte string as it is
//   {x}  an integer as "0x" + 16 lower-case digits, zero-padded
//   {h}  an integer as "0x" + its digits without leading zeros ("0x0" for 0)
//   {{ and }} print one brace.
// Signed integers under {x}/{h} print their 64-bit two's complement.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/text.hpp"

namespace fmt {

// Digits of the largest unsigned 64-bit value.
constexpr uint64_t DEC_DIGITS = 20;
// "0x" and 16 digits.
constexpr uint64_t HEX_CHARS = 18;

// The conversions write into the caller's buffer and return the part used.
Text dec(uint64_t value, char (&buf)[DEC_DIGITS]);
Text hex16(uint64_t value, char (&buf)[HEX_CHARS]);
Text hexShort(uint64_t value, char (&buf)[HEX_CHARS]);

// Where formatted text goes, a piece at a time.
using Sink = void (*)(Text);

// One argument, reduced to one of the kinds the placeholders know.
struct Arg {
    enum class Kind : uint8_t { Unsigned, Signed, Bytes };
    Kind kind;
    uint64_t u = 0;
    int64_t s = 0;
    Text t;
};

// The argument kind of each accepted type. Every standard integer type is
// listed, so uint64_t, uint32_t and int match exactly whether `long` has 32
// bits (the loader) or 64 (the kernel); bool, char and enumerations have no
// entry and do not compile.
template <typename T>
struct ArgOf;

template <Arg::Kind K, typename Wide>
struct IntArg {
    static constexpr Arg::Kind kind = K;
    static constexpr Arg make(Wide v) {
        Arg a{K, 0, 0, Text()};
        if constexpr (K == Arg::Kind::Unsigned)
            a.u = v;
        else
            a.s = v;
        return a;
    }
};
using UnsignedArg = IntArg<Arg::Kind::Unsigned, uint64_t>;
using SignedArg = IntArg<Arg::Kind::Signed, int64_t>;

// clang-format off
template <> struct ArgOf<unsigned char> : UnsignedArg {};
template <> struct ArgOf<unsigned short> : UnsignedArg {};
template <> struct ArgOf<unsigned int> : UnsignedArg {};
template <> struct ArgOf<unsigned long> : UnsignedArg {};
template <> struct ArgOf<unsigned long long> : UnsignedArg {};
template <> struct ArgOf<signed char> : SignedArg {};
template <> struct ArgOf<short> : SignedArg {};
template <> struct ArgOf<int> : SignedArg {};
template <> struct ArgOf<long> : SignedArg {};
template <> struct ArgOf<long long> : SignedArg {};
// clang-format on

template <>
struct ArgOf<Text> {
    static constexpr Arg::Kind kind = Arg::Kind::Bytes;
    static constexpr Arg make(Text v) { return Arg{kind, 0, 0, v}; }
};

// A NUL-terminated string.
template <>
struct ArgOf<const char*> {
    static constexpr Arg::Kind kind = Arg::Kind::Bytes;
    static constexpr Arg make(const char* v) { return Arg{kind, 0, 0, cstrText(v)}; }
};

// A character array: a string literal, or a NUL-padded fixed field; either
// way the bytes before the first NUL.
template <size_t N>
struct ArgOf<char[N]> {
    static constexpr Arg::Kind kind = Arg::Kind::Bytes;
    static constexpr Arg make(const char (&v)[N]) { return Arg{kind, 0, 0, fieldSlice(v, N)}; }
};

// Whether `format` suits arguments of the given kinds: every placeholder is
// known, every brace is paired, each {x}/{h} gets an integer, and there are
// exactly as many placeholders as arguments.
constexpr bool formatFits(Text format, const Arg::Kind* kinds, uint64_t count) {
    uint64_t used = 0;
    for (uint64_t i = 0; i < format.len; ++i) {
        const char c = format[i];
        if (c != '{' && c != '}')
            continue;
        if (i + 1 < format.len && format[i + 1] == c) { // a doubled brace
            ++i;
            continue;
        }
        if (c == '}')
            return false;
        uint64_t end = i + 1;
        while (end < format.len && format[end] != '}')
            ++end;
        if (end >= format.len || used >= count)
            return false;
        const uint64_t mark_len = end - i - 1;
        if (mark_len > 1)
            return false;
        if (mark_len == 1) {
            const char mark = format[i + 1];
            if ((mark != 'x' && mark != 'h') || kinds[used] == Arg::Kind::Bytes)
                return false;
        }
        ++used;
        i = end;
    }
    return used == count;
}

namespace detail {

// Called only when a format text does not fit its arguments; not constexpr,
// so reaching it while the text is checked at compile time is a compile
// error that names it.
void formatTextDoesNotMatchArguments();

template <typename T>
struct Same {
    using type = T;
};

} // namespace detail

// A format text, checked against the argument kinds at compile time.
template <typename... Args>
struct Format {
    Text text;

    template <size_t N>
    consteval Format(const char (&lit)[N]) : text(lit) {
        constexpr Arg::Kind kinds[] = {ArgOf<Args>::kind..., Arg::Kind::Bytes};
        if (!formatFits(text, kinds, sizeof...(Args)))
            detail::formatTextDoesNotMatchArguments();
    }
};

// The arguments' types are taken from the arguments alone, not from the text.
template <typename... Args>
using FormatFor = Format<typename detail::Same<Args>::type...>;

// Writes `format` with its placeholders replaced by `args`, in order.
void writeArgs(Sink out, Text format, const Arg* args, uint64_t count);

template <typename... Args>
void write(Sink out, FormatFor<Args...> format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        writeArgs(out, format.text, nullptr, 0);
    } else {
        const Arg list[] = {ArgOf<Args>::make(args)...};
        writeArgs(out, format.text, list, sizeof...(Args));
    }
}

} // namespace fmt
