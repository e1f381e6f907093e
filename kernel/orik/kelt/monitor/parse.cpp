/*
 * Cuts a typed line into words and reads a word as a number. The words from split() point into the
 * line, so they last only as long as its bytes.
 */
#include "kernel/orik/kelt/monitor/parse.hpp"

namespace cmdparse {

Args split(Text line) {
    Args a;
    uint64_t pos = 0;
    for (Text word = nextWord(line, pos); !word.empty(); word = nextWord(line, pos)) {
        // The second word fixes where `rest` begins; it runs to the line's end, so blanks between
        // arguments and words past MAX_WORDS stay in it.
        if (a.count == 1 && a.rest.empty())
            a.rest = Text(word.ptr, static_cast<uint64_t>(line.ptr + line.len - word.ptr));
        if (a.count == MAX_WORDS) {
            a.more = true;
            break;
        }
        a.word[a.count++] = word;
    }
    return a;
}

std::optional<uint64_t> number(Text word) {
    uint64_t base = 10;
    uint64_t i = 0;
    if (word.len > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        i = 2;
    }
    // Catches the empty word only: a bare "0x" is too short for base 16 and fails at the 'x'.
    if (i == word.len)
        return std::nullopt;
    uint64_t value = 0;
    for (; i < word.len; ++i) {
        const char c = word[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // 18446744073709551616 fails in the addition: 18446744073709551610 still fits, adding 6
        // does not.
        if (__builtin_mul_overflow(value, base, &value) ||
            __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }
    return value;
}

} // namespace cmdparse
