// Numbers in hexadecimal as the programs print them, for the lines a test
// expects on the serial port.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hexfmt {

// "0x" and 16 lower-case digits, as the kernel's log prints.
inline std::string hex(uint64_t v) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// "0x" and the lower-case digits without leading zeros, as the boot
// programs print.
inline std::string hexShort(uint64_t v) {
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace hexfmt
