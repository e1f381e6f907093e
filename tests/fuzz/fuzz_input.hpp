// A fuzzer's input read front to back as bytes, little-endian numbers and
// runs of bytes; once it runs out it reads as zeros (and empty runs), so
// every input, however short, describes a whole case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_input {

struct Reader {
    const uint8_t* p;
    size_t left;

    bool empty() const { return left == 0; }
    uint8_t byte() {
        if (left == 0)
            return 0;
        --left;
        return *p++;
    }
    uint64_t number(unsigned bytes) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= uint64_t(byte()) << (8 * i);
        return v;
    }
    uint64_t u64() { return number(8); }
    // The next `n` bytes, or as many as are left.
    std::string bytes(size_t n) {
        n = n < left ? n : left;
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

} // namespace fuzz_input
