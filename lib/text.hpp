// A byte string: a pointer and a length, never NUL-terminated unless said so.
// Shared by the kernel and the loader, so it uses nothing beyond the compiler's
// freestanding headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Text {
    const char* ptr = nullptr;
    uint64_t len = 0;

    constexpr Text() = default;
    constexpr Text(const char* p, uint64_t n) : ptr(p), len(n) {}
    // From a string literal: the terminating NUL is not part of the text.
    template <size_t N>
    constexpr Text(const char (&lit)[N]) : ptr(lit), len(N - 1) {}

    constexpr bool empty() const { return len == 0; }
    constexpr char operator[](uint64_t i) const { return ptr[i]; }

    constexpr bool operator==(const Text& other) const {
        if (len != other.len)
            return false;
        for (uint64_t i = 0; i < len; ++i)
            if (ptr[i] != other.ptr[i])
                return false;
        return true;
    }
};

// The bytes of a NUL-padded fixed field up to, not including, the first NUL;
// the whole field when it holds none.
constexpr Text fieldSlice(const char* field, uint64_t field_len) {
    uint64_t n = 0;
    while (n < field_len && field[n] != '\0')
        ++n;
    return Text(field, n);
}

// A NUL-terminated string; the empty text for a null pointer.
constexpr Text cstrText(const char* s) {
    if (s == nullptr)
        return Text();
    uint64_t n = 0;
    while (s[n] != '\0')
        ++n;
    return Text(s, n);
}

// Space and tab: what separates the words of a line.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The word of `line` at or after `pos` (words are separated by runs of
// blanks), with `pos` moved past it; empty when only blanks are left.
constexpr Text nextWord(Text line, uint64_t& pos) {
    while (pos < line.len && isBlank(line[pos]))
        ++pos;
    const uint64_t start = pos;
    while (pos < line.len && !isBlank(line[pos]))
        ++pos;
    return Text(line.ptr + start, pos - start);
}
